// How a step publishes its Back and primary buttons to the Esteira's header.
import { createContext, useContext, useEffect, useRef, type DependencyList } from "react";

export interface StepNav {
  back?: () => void;
  backDisabled?: boolean;
  primary?: { label: string; onClick: () => void; disabled?: boolean; title?: string; icon?: "send" };
}

export type StepNavSetter = (nav: StepNav | null) => void;

export const StepNavContext = createContext<StepNavSetter>(() => {});

/**
 * Publishes nav while the step is shown and again whenever deps change; null when the step goes
 * away. The published buttons always run the step's latest callbacks.
 */
export function useStepNav(nav: StepNav | null, deps: DependencyList): void {
  const publish = useContext(StepNavContext);
  const latest = useRef(nav);
  latest.current = nav;
  useEffect(() => {
    if (!nav) {
      publish(null);
      return;
    }
    publish({
      back: nav.back ? () => latest.current?.back?.() : undefined,
      backDisabled: nav.backDisabled,
      primary: nav.primary ? { ...nav.primary, onClick: () => latest.current?.primary?.onClick() } : undefined,
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [publish, ...deps]);
  useEffect(() => () => publish(null), [publish]);
}
