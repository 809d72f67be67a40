// The detail of one catalog video: playback, facts, the editable record, and deletion together
// with the streamed file.
import { DetalheBody, DetalheFoot, DetalheHead } from "./LtvVideoDetalheParts";
import { useLtvVideoDetalhe } from "./useLtvVideoDetalhe";
import "./ltv.css";

export interface LtvVideoDetalheProps {
  id: number;
  display?: "overlay" | "window";
  onClose: () => void;
  onChanged: () => void;
  onDeleted: () => void;
}

export function LtvVideoDetalhe({ id, display = "overlay", onClose, onChanged, onDeleted }: LtvVideoDetalheProps) {
  const s = useLtvVideoDetalhe(id, { onClose, onChanged, onDeleted });
  const { video, form } = s;
  const janela = display === "window";

  let content: JSX.Element | null = null;
  if (!s.valid) {
    content = (
      <div className="ltv-detail__message">Vídeo não informado. Feche esta janela e abra novamente pela lista.</div>
    );
  } else if (s.loadError) {
    content = <div className="ltv-detail__message">{s.loadError}</div>;
  } else if (!video || !form) {
    content = (
      <div className="ltv-detail__message">
        <span className="spinner" />
      </div>
    );
  }
  const shown = !content && video !== null && form !== null;
  // a message closes at once; the record asks first when it holds unsaved changes
  const close = content ? onClose : s.askClose;

  const inner = (
    <>
      <DetalheHead video={video} shown={shown} janela={janela} onClose={close} />
      <div className="ltv-frame__body">
        {shown && video && form ? <DetalheBody s={s} video={video} form={form} /> : content}
      </div>
      {shown && video && form && (
        <div className="ltv-frame__foot">
          <DetalheFoot s={s} form={form} onClose={onClose} />
        </div>
      )}
    </>
  );
  if (janela) return <div className="ltv-frame ltv-frame--window">{inner}</div>;
  return (
    <div className="ltv-frame__backdrop" onMouseDown={() => close()}>
      <div
        className="ltv-frame ltv-frame--overlay ltv-frame--wide"
        role="dialog"
        onMouseDown={(e) => e.stopPropagation()}
      >
        {inner}
      </div>
    </div>
  );
}
