// The panel under an employee's row with the areas they can open and the sensitive actions they
// can take, each a box that stores its change at once.
import { api } from "../../lib/api";
import { permissionActions, permissionAreas } from "../../lib/access";
import type { Employee } from "../../lib/records";
import { Checkbox } from "../../components/Checkbox";
import { permissionAllowed, reloadAfter, togglePermission } from "./staffRules";

export function PermissionsPanel({ emp, reload }: { emp: Employee; reload: () => void }) {
  const toggle = (key: string) =>
    void reloadAfter(api.setEmployeePermissions(emp.id, togglePermission(emp.permissions, key)), reload);
  const boxes = (keys: readonly { key: string; label: string }[]) => (
    <div className="grid grid-cols-1 gap-2 @xs:grid-cols-2 @lg:grid-cols-3">
      {keys.map((a) => (
        <Checkbox
          key={a.key}
          label={a.label}
          checked={permissionAllowed(emp.permissions, a.key)}
          onChange={() => toggle(a.key)}
        />
      ))}
    </div>
  );

  return (
    <div className="space-y-3 rounded-lg bg-surface-muted p-4 text-sm">
      <p>
        Areas <strong>{emp.name}</strong> can access:
      </p>
      {boxes(permissionAreas)}
      <p>
        Sensitive actions <strong>{emp.name}</strong> can perform:
      </p>
      {boxes(permissionActions.map((a) => ({ key: `action.${a.key}`, label: a.label })))}
    </div>
  );
}
