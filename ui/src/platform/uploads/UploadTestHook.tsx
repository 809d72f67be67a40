// A drop zone for a target named from outside, for builds against the loopback fakes only (the
// end-to-end runs drive the engine through it until the views that embed drop zones exist):
// window.__KESTRO_DROPZONE__({kind, id, nome, ...props}) shows one, null hides it.
import { useEffect, useState } from "react";
import { UploadDropzone, type UploadDropzoneProps } from "./UploadDropzone";

type HookProps = UploadDropzoneProps["target"] & {
  allowOriginalSemProcessamento?: boolean;
  existingNames?: string[];
  lowRes?: boolean;
};

declare global {
  interface Window {
    __KESTRO_DROPZONE__?: (props: HookProps | null) => void;
    __KESTRO_LOW_RES__?: number;
  }
}

export default function UploadTestHook() {
  const [props, setProps] = useState<HookProps | null>(null);
  useEffect(() => {
    window.__KESTRO_DROPZONE__ = setProps;
    return () => {
      delete window.__KESTRO_DROPZONE__;
    };
  }, []);
  if (!props) return null;
  const { allowOriginalSemProcessamento, existingNames, lowRes, ...target } = props;
  return (
    <div className="upload-test-hook" data-testid="upload-test-hook">
      <UploadDropzone
        target={target}
        allowOriginalSemProcessamento={allowOriginalSemProcessamento}
        existingNames={existingNames ? new Set(existingNames) : undefined}
        onLowRes={lowRes ? () => (window.__KESTRO_LOW_RES__ = (window.__KESTRO_LOW_RES__ ?? 0) + 1) : undefined}
      />
    </div>
  );
}
