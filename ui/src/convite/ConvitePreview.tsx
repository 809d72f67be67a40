// A canvas that re-renders an invitation when its inputs change (debounced, latest render wins).
import { useEffect, useRef, useState } from "react";
import type { ConviteItem, ConviteLayout } from "./model";
import { renderConvite, type ConviteFalha } from "./render";

/** The dpi at which the longer side of the bleed-extended page measures maxPx pixels. */
export function previewDpi(layout: ConviteLayout, maxPx: number): number {
  const p = layout.pagina;
  const m = Math.max(p.largura + 2 * p.sangria, p.altura + 2 * p.sangria);
  if (!(m > 0)) return 96;
  return Math.max(24, (maxPx * 25.4) / m);
}

export interface ConvitePreviewProps {
  template: ConviteLayout;
  item?: ConviteItem | null;
  indice?: number;
  total?: number;
  maxPx?: number;
  guias?: boolean;
  arteFantasma?: number;
  alta?: boolean;
  className?: string;
  onRendered?: (canvas: HTMLCanvasElement) => void;
  /** After each finished render: the pictures it could not load (empty when none failed). */
  onFalhas?: (falhas: ConviteFalha[]) => void;
}

export const PREVIEW_DEBOUNCE_MS = 50;

export function ConvitePreview({
  template,
  item = null,
  indice = 0,
  total = 1,
  maxPx = 420,
  guias = false,
  arteFantasma = 1,
  alta = false,
  className,
  onRendered,
  onFalhas,
}: ConvitePreviewProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const seq = useRef(0);
  const rendered = useRef(onRendered);
  rendered.current = onRendered;
  const failed = useRef(onFalhas);
  failed.current = onFalhas;
  const [erro, setErro] = useState<string | null>(null);

  useEffect(() => {
    const mine = ++seq.current;
    const timer = window.setTimeout(() => {
      // each render draws on its own canvas: an older one still loading images must not draw
      // over a newer one; the latest result is copied onto the visible canvas
      const falhas: ConviteFalha[] = [];
      renderConvite(template, item, {
        dpi: previewDpi(template, maxPx),
        indice,
        total,
        guias,
        arteFantasma,
        alta,
        onFalha: (f) => falhas.push(f),
      }).then(
        (drawn) => {
          const canvas = canvasRef.current;
          if (mine !== seq.current || !canvas) return;
          canvas.width = drawn.width;
          canvas.height = drawn.height;
          const ctx = canvas.getContext("2d");
          if (!ctx) {
            setErro("Canvas indisponível.");
            return;
          }
          ctx.drawImage(drawn, 0, 0);
          setErro(null);
          rendered.current?.(canvas);
          failed.current?.(falhas);
        },
        (err: unknown) => {
          if (mine !== seq.current) return;
          setErro(err instanceof Error && err.message ? err.message : "Falha ao desenhar o convite.");
        },
      );
    }, PREVIEW_DEBOUNCE_MS);
    return () => window.clearTimeout(timer);
  }, [template, item, indice, total, maxPx, guias, arteFantasma, alta]);

  return (
    <div className={className ? `convite-preview ${className}` : "convite-preview"}>
      <canvas ref={canvasRef} className="convite-preview__canvas" />
      {erro && <div className="convite-preview__erro">{erro}</div>}
    </div>
  );
}
