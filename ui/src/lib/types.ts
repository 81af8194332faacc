// The command records that the front end's frame reads itself. Every record travels as a JSON
// object keyed by its field names; screens may read further fields of the same objects.

/** Per-employee permissions: area keys and "action." + action key; only a stored false denies. */
export type PermissionMap = Record<string, boolean>;

export interface ShopSettings {
  setup_complete: boolean;
  shop_name: string;
  logo: string;
  currency_symbol: string;
  tax_rate: number;
  tax_label: string;
  address: string;
  phone: string;
  email: string;
  website: string;
  tax_id: string;
  locale: string;
  [key: string]: unknown;
}

export interface Employee {
  id: number;
  name: string;
  role: string;
  has_pin: boolean;
  active: boolean;
  permissions?: PermissionMap | null;
  avatar: string;
  locked: boolean;
  [key: string]: unknown;
}

export interface AppBootstrap {
  settings: ShopSettings;
  employee_count: number;
  app_version: string;
  [key: string]: unknown;
}

export interface StartupTimings {
  db_open_ms: number;
  backend_ready_ms: number;
}

export interface SearchHit {
  kind: string;
  label: string;
  sublabel: string | null;
  route: string;
  area: string;
}

export interface DashboardCounts {
  open: number;
  ready: number;
}

export interface SalesToday {
  total: number;
  count: number;
}

export interface TicketSummary {
  id: number;
  number: number;
  customer_id: number;
  customer_name: string;
  asset_name: string | null;
  status_key: string;
  status_label: string;
  status_color: string;
  priority: string;
  promised_at: string | null;
  assigned_name: string | null;
  created_at: string;
  [key: string]: unknown;
}

export interface Reminder {
  id: number;
  customer_id: number | null;
  customer_name: string | null;
  asset_name: string | null;
  title: string;
  note: string | null;
  due_at: string;
  status: string;
  overdue: boolean;
  recurrence_months: number | null;
  [key: string]: unknown;
}
