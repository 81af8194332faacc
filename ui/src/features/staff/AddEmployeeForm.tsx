// The staff card's form for a new employee: name, a role other than owner, and an optional password.
import { capitalise } from "../../lib/format";
import { Button, Input, Select } from "../../components/ui";
import { roles } from "./staffRules";
import type { NewEmployeeDraft } from "./useNewEmployee";

export function AddEmployeeForm({ draft }: { draft: NewEmployeeDraft }) {
  return (
    <form
      className="space-y-3 rounded-lg bg-surface-muted p-4"
      onSubmit={(e) => {
        e.preventDefault();
        draft.save();
      }}
    >
      <Input
        autoFocus
        aria-label="Name"
        placeholder="Name"
        value={draft.name}
        onChange={(e) => draft.setName(e.target.value)}
      />
      <Select aria-label="Role" value={draft.role} onChange={(e) => draft.setRole(e.target.value)}>
        {roles
          .filter((r) => r !== "owner")
          .map((r) => (
            <option key={r} value={r}>
              {capitalise(r)}
            </option>
          ))}
      </Select>
      <Input
        type="password"
        aria-label="Password"
        placeholder="Password (optional — leave blank for no sign-in password)"
        value={draft.password}
        onChange={(e) => draft.setPassword(e.target.value)}
      />
      <Button type="submit" disabled={draft.name.trim() === ""}>
        Add
      </Button>
    </form>
  );
}
