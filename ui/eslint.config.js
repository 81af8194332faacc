// Lint rules the type checker cannot hold: the rules of hooks, and the boundaries between the
// areas of the front end. A feature reaches another only through the pieces that feature offers
// to the others (listed here); the shared kit and the library never reach into a feature or the
// app's frame; and no module imports itself back through a chain of imports (a cycle leaves one
// of them half-initialised when the other runs, depending on which is loaded first).
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import importX, { createNodeResolver } from "eslint-plugin-import-x";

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

/** Why the shared kit and the library may not import a piece. */
const shared = {
  feature: "The shared kit and the library never depend on a feature.",
  app: "The shared kit and the library never depend on the app's frame (src/app).",
};

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**"] },
  {
    files: ["src/**/*.{ts,tsx}"],
    languageOptions: { parser: tseslint.parser },
    plugins: { "react-hooks": reactHooks, "import-x": importX },
    settings: {
      "import-x/extensions": [".ts", ".tsx", ".js", ".jsx"],
      "import-x/parsers": { "@typescript-eslint/parser": [".ts", ".tsx"] },
      "import-x/resolver-next": [createNodeResolver({ extensions: [".ts", ".tsx", ".js", ".jsx"] })],
    },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      // Type-only imports leave no trace at run time and are not counted; screens fetched on
      // demand are, since their module still imports the one that fetches it.
      "import-x/no-cycle": "error",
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
        {
          patterns: [
            { regex: "/features/", message: shared.feature },
            { regex: "(^|/)app/", message: shared.app },
          ],
        },
      ],
      // The same for a module fetched on demand, which the rule above does not see. A selector's
      // pattern can't hold a slash, so it is written \x2F; a path built at run time can't be
      // checked, so it isn't allowed here.
      "no-restricted-syntax": [
        "error",
        { selector: "ImportExpression[source.value=/\\x2Ffeatures\\x2F/]", message: shared.feature },
        { selector: "ImportExpression[source.value=/(^|\\x2F)app\\x2F/]", message: shared.app },
        { selector: "ImportExpression[source.type!='Literal']", message: "Fetch a module by a written path." },
      ],
    },
  },
);
