// What an invitation step needs of the Esteira that hosts it: the invitation part of its state, a
// way to change it, and the step buttons (published through platform/ui/stepNav). The Esteira's
// own step contract (pipeline/esteira/stepContract.ts) satisfies it.
import type { ConviteState } from "./model";

export interface ConviteHostState {
  convite: ConviteState;
}

export type UpdateConviteHost = (
  partial: Partial<ConviteHostState> | ((s: ConviteHostState) => Partial<ConviteHostState>),
) => void;

export interface ConviteStepProps {
  state: ConviteHostState;
  update: UpdateConviteHost;
  tenantId: string;
  onBack: () => void;
  onNext: () => void;
}
