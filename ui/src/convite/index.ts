// The invitations' public entry: what the Esteira uses of them (its invitation steps, the library of
// layouts, and the invitation part of its state).
export { ConviteTurmaStep } from "./ConviteTurmaStep";
export { ConviteFormandosStep } from "./ConviteFormandosStep";
export { ConviteLayoutStep } from "./layout/ConviteLayoutStep";
export { ConviteBiblioteca } from "./layout/ConviteBiblioteca";
export { ConviteProvasStep } from "./provas/ConviteProvasStep";
export { ConviteSaidaStep } from "./saida/ConviteSaidaStep";
export { newConviteState, type ConviteItem, type ConviteState } from "./model";
export type { ConviteHostState, ConviteStepProps, UpdateConviteHost } from "./stepHost";
