// Unit tests of the front end's logic (no browser: the tests fake what they need of the page).
import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    environment: "node",
    include: ["src/**/*.test.ts"],
  },
});
