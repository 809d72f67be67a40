// Where the production detail takes the delivery's finished files: the upload engine's drop area
// once the engine is part of the page.
import { PendingView } from "../../platform/appshell/pending";

export interface DeliveryDropzoneProps {
  target: { kind: "entrega"; id: number; nome: string };
  existingNames: ReadonlySet<string>;
  hint: string;
}

export function DeliveryDropzone({ hint }: DeliveryDropzoneProps) {
  return (
    <div className="dropzone pd-dropzone">
      <PendingView />
      <p className="pd-muted">{hint}</p>
    </div>
  );
}
