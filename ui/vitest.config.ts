// Unit tests of the front end's logic (no browser: the tests fake what they need of the page).
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  test: {
    environment: "node",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    // Screen tests render whole dialogs; on a busy machine five seconds is too little for some.
    testTimeout: 20000,
  },
});
