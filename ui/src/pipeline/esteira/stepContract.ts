// The contract between the Esteira and its steps: what every step gets from the root, and how it
// changes the state. It imports no view; the Esteira composes its own steps and the invitation
// steps (whose needs, convite/stepHost.ts, are a part of this) through it.
import type { EsteiraPipeline } from "./pipeline";
import type { EsteiraState } from "./state";

export type UpdateState = (partial: Partial<EsteiraState> | ((s: EsteiraState) => Partial<EsteiraState>)) => void;

/** What every step gets from the root. */
export interface StepProps {
  state: EsteiraState;
  update: UpdateState;
  tenantId: string;
  pipeline: EsteiraPipeline;
  onBack: () => void;
  onNext: () => void;
}

export { useStepNav, type StepNav } from "../../platform/ui/stepNav";
