export * from "./synology";
