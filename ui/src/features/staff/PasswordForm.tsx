// The form under an employee's row that sets or changes their sign-in password. Each opening
// starts empty; a refusal leaves it open as it is, without a notice.
import { useState } from "react";
import { api } from "../../lib/api";
import type { Employee } from "../../lib/records";
import { Button, Input } from "../../components/ui";

export function PasswordForm({ emp, onSaved }: { emp: Employee; onSaved: () => void }) {
  const [text, setText] = useState("");

  const save = () => {
    if (text === "") return;
    api.setEmployeePassword(emp.id, text).then(onSaved, () => {});
  };

  const label = emp.has_pin ? "New password" : "Set a password";
  return (
    <form
      className="flex items-center gap-3 rounded-lg bg-surface-muted p-3"
      onSubmit={(e) => {
        e.preventDefault();
        save();
      }}
    >
      <Input
        type="password"
        autoFocus
        aria-label={label}
        placeholder={label}
        value={text}
        onChange={(e) => setText(e.target.value)}
      />
      <Button type="submit" size="sm" disabled={text === ""}>
        Save
      </Button>
    </form>
  );
}
