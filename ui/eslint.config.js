// Lint rules the type checker cannot hold: the rules of hooks, and the boundaries between the
// areas of the front end. A feature reaches another only through the pieces that feature offers
// to the others (listed here); the shared kit and the library never reach into a feature.
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";

/** What each feature offers to the other features. */
const offered = {
  backups: ["BackupsCard"],
  customers: ["ItemFieldInputs", "ItemTypesCard"],
  diary: ["ReminderList", "ReminderModal"],
  import: ["CsvImportModal", "importKinds"],
  pos: ["CardPaymentModal"],
  repairs: ["NewRepairModal"],
  setup: ["SetupWizard"],
  staff: ["StaffCard"],
  updates: ["UpdatesCard"],
};

const offeredPaths = Object.entries(offered)
  .flatMap(([feature, pieces]) => pieces.map((piece) => `${feature}/${piece}`))
  .join("|");

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**"] },
  {
    files: ["src/**/*.{ts,tsx}"],
    languageOptions: { parser: tseslint.parser },
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
    },
  },
  {
    files: ["src/features/**/*.{ts,tsx}"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              regex: `^\\.\\./(?!\\.\\./)(?!(?:${offeredPaths})$)[^/]+/`,
              message: "A feature uses another only through the pieces it offers (ui/eslint.config.js).",
            },
          ],
        },
      ],
    },
  },
  {
    files: ["src/components/**/*.{ts,tsx}", "src/lib/**/*.{ts,tsx}"],
    rules: {
      "no-restricted-imports": [
        "error",
        { patterns: [{ regex: "/features/", message: "The shared kit and the library never depend on a feature." }] },
      ],
    },
  },
);
