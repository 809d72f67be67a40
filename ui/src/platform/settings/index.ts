// The settings window and what it is made of.
export { SettingsPanel, type SettingsPanelProps, type SettingsSection } from "./SettingsPanel";
export { NasSettingsSection, SYNOLOGY_CHANGED_EVENT } from "./NasSettingsSection";
export { DiagnosticsView } from "./DiagnosticsView";
export { SpeedTestPane } from "./SpeedTestPane";
export { fetchStorageUsage, type StorageUsage } from "./storage";
export { loadEsteiraPrefs, saveEsteiraPrefs, type EsteiraPrefs } from "./esteiraPrefs";
export { probeApiTier, testAllApiTiers, measureApiTierLatency, sendDiagnosticsReport } from "./tierDiagnostics";
export { runUploadSpeedTest, runImageBenchmark } from "./speedTest";
