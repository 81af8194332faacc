// The app context: the shop settings, the signed-in employee and the start-up data every screen
// and shared piece reads. The provider that loads it is the app's own (app/appContext.tsx).
import { createContext, useContext } from "react";
import type { Employee, ShopSettings } from "./records";

export interface AppContextValue {
  settings: ShopSettings;
  employee_count: number;
  app_version: string;
  currentUser: Employee | null;
  signIn: (employee: Employee) => void;
  signOut: () => void;
  refresh: () => Promise<void>;
}

export const AppContext = createContext<AppContextValue | null>(null);

export function useApp(): AppContextValue {
  const value = useContext(AppContext);
  if (!value) throw new Error("useApp must be used within <AppProvider>");
  return value;
}
