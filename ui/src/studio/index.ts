// The studio's public entry: what the Esteira uses of it (the class picker). The backend calls that
// other features share live in platform/api.
export { ComboBox } from "./ComboBox";
