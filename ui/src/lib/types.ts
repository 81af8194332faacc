// Results the front end reads whose records the core does not declare (yet); every declared
// record comes from records.ts.

/** Per-employee permissions: area keys and "action." + action key; only a stored false denies. */
export type PermissionMap = Record<string, boolean>;
