// ESLint for the page (ui/) and the JavaScript of the tests and tools (e2e/, bench/).
// Only rules that catch faults: formatting belongs to Prettier (.prettierrc.json), never to
// the linter, and `npm run lint` (a layer of scripts/test) never checks formatting.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

// Names starting with "_" are unused on purpose (placeholders in signatures and destructuring).
const unused = {
  argsIgnorePattern: "^_",
  varsIgnorePattern: "^_",
  caughtErrorsIgnorePattern: "^_",
  destructuredArrayIgnorePattern: "^_",
};
// Taste rather than faults: a defensive initial value, a rethrown error without its cause.
const notFaults = { "no-useless-assignment": "off", "preserve-caught-error": "off" };

export default tseslint.config(
  { ignores: ["**/node_modules/**", "build/**", "ui/dist/**", "**/*.min.js"] },
  {
    files: ["ui/**/*.{ts,tsx}"],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { globals: { ...globals.browser } },
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      "@typescript-eslint/no-unused-vars": ["error", unused],
      ...notFaults,
    },
  },
  // No component or hook of the page runs past 300 lines: split it into a state hook and view pieces.
  {
    files: ["ui/src/**/*.{ts,tsx}"],
    ignores: ["**/*.test.{ts,tsx}", "ui/src/test/**"],
    rules: { "max-lines-per-function": ["error", { max: 300 }] },
  },
  {
    files: ["e2e/**/*.{js,mjs}", "bench/**/*.{js,mjs}", "*.js", "scripts/**/*.mjs"],
    extends: [js.configs.recommended],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
    rules: { "no-unused-vars": ["error", unused], ...notFaults },
  },
);
