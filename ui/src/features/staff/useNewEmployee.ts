// The employee being added on the staff card: whether the form is open, its name, role and
// password, and the save that sends them to the core and starts the form over.
import { useState } from "react";
import { api } from "../../lib/api";
import { newEmployeeInput } from "./staffRules";

export interface NewEmployeeDraft {
  open: boolean;
  /** Opens the form, or closes it keeping what was typed. */
  toggle: () => void;
  name: string;
  setName: (name: string) => void;
  role: string;
  setRole: (role: string) => void;
  password: string;
  setPassword: (password: string) => void;
  /** Adds the employee unless the name is blank; a refusal leaves the form as it is, without a notice. */
  save: () => void;
}

export function useNewEmployee(onAdded: () => void): NewEmployeeDraft {
  const [open, setOpen] = useState(false);
  const [name, setName] = useState("");
  const [role, setRole] = useState("technician");
  const [password, setPassword] = useState("");

  const save = () => {
    if (name.trim() === "") return;
    api.createEmployee(newEmployeeInput(name, role, password)).then(
      () => {
        setName("");
        setRole("technician");
        setPassword("");
        setOpen(false);
        onAdded();
      },
      () => {},
    );
  };

  return { open, toggle: () => setOpen(!open), name, setName, role, setRole, password, setPassword, save };
}
