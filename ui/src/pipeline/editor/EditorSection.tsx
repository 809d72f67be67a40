// A collapsible section of the photo editor's panel; which ones are closed is kept by the editor.
import type { ReactNode } from "react";
import { ChevronDownIcon } from "../../platform/ui/icons";

export function Section({
  id,
  title,
  count,
  collapsed,
  onToggle,
  children,
  className,
}: {
  id: string;
  title: ReactNode;
  count?: number;
  collapsed: Set<string>;
  onToggle: (id: string) => void;
  children: ReactNode;
  className?: string;
}) {
  const closed = collapsed.has(id);
  return (
    <section
      className={`fe-section${closed ? " is-collapsed" : ""}${className ? ` ${className}` : ""}`}
      data-section={id}
    >
      <button type="button" className="fe-section__head" aria-expanded={!closed} onClick={() => onToggle(id)}>
        <ChevronDownIcon size={14} style={{ transform: closed ? "rotate(-90deg)" : undefined }} />
        <span className="fe-section__title">{title}</span>
        {count !== undefined && <span className="fe-section__count">{count}</span>}
      </button>
      {!closed && <div className="fe-section__body">{children}</div>}
    </section>
  );
}
