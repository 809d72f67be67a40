// QR sign-in: the server's code drawn as "KLQR1:{code}", read and confirmed by the phone app.
// The panel polls the code's status every 2 s while it is shown and signs in once on approval.
import QRCode from "qrcode";
import { useCallback, useEffect, useRef, useState } from "react";
import { ApiError } from "../api/errors";
import { RefreshIcon } from "../ui/icons";
import { generateQrLogin, getQrLoginStatus, qrLoginPrefix, type SessionData } from "./authApi";

export const QR_POLL_MS = 2000;
const DEFAULT_EXPIRY_S = 120;

export interface QrLoginPanelProps {
  onApproved: (data: SessionData) => Promise<void> | void;
}

export function QrLoginPanel({ onApproved }: QrLoginPanelProps) {
  const [status, setStatus] = useState("Gerando QR Code…");
  const [drawn, setDrawn] = useState(false);
  const [canRegenerate, setCanRegenerate] = useState(false);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);
  const approved = useRef(false);
  const mounted = useRef(true);
  const run = useRef(0);
  const onApprovedRef = useRef(onApproved);
  onApprovedRef.current = onApproved;

  const stop = useCallback(() => {
    if (timer.current !== null) clearInterval(timer.current);
    timer.current = null;
  }, []);

  const generate = useCallback(async () => {
    stop();
    const mine = ++run.current;
    const alive = () => mounted.current && run.current === mine;
    approved.current = false;
    setCanRegenerate(false);
    setDrawn(false);
    setStatus("Gerando QR Code…");
    try {
      const r = await generateQrLogin();
      if (!alive()) return;
      if (!r.code) {
        setStatus("Não foi possível gerar o QR Code.");
        setCanRegenerate(true);
        return;
      }
      const code = r.code;
      const expiresAt = Date.now() + (typeof r.expires_in === "number" ? r.expires_in : DEFAULT_EXPIRY_S) * 1000;
      const canvas = canvasRef.current;
      if (!canvas) throw new Error("sem canvas");
      await QRCode.toCanvas(canvas, `${qrLoginPrefix}${code}`, {
        width: 196,
        margin: 1,
        color: { dark: "#0f172a", light: "#ffffff" },
        errorCorrectionLevel: "M",
      });
      if (!alive()) return;
      setDrawn(true);
      setStatus("Aguardando leitura no celular…");
      const expire = (text: string) => {
        stop();
        setStatus(text);
        setCanRegenerate(true);
      };
      const poll = async () => {
        if (!alive() || approved.current) return;
        if (Date.now() > expiresAt) {
          expire("QR Code expirado.");
          return;
        }
        try {
          const s = await getQrLoginStatus(code);
          if (!alive() || approved.current) return;
          switch (s.status) {
            case "scanned":
              setStatus("Lido! Confirme no celular para entrar.");
              break;
            case "approved":
              if (!s.data) break;
              approved.current = true;
              stop();
              setStatus("Login autorizado! Entrando…");
              await onApprovedRef.current(s.data);
              break;
            case "expired":
              expire("QR Code expirado.");
              break;
            case "denied":
              expire("Login negado no celular.");
              break;
            default:
              break;
          }
        } catch (err) {
          if (alive() && err instanceof ApiError && err.status === 404) expire("Sessão de QR inválida.");
          // other failures: keep polling
        }
      };
      timer.current = setInterval(() => void poll(), QR_POLL_MS);
    } catch {
      if (!alive()) return;
      stop();
      setStatus("Falha ao gerar o QR Code. Tente novamente.");
      setCanRegenerate(true);
    }
  }, [stop]);

  useEffect(() => {
    mounted.current = true;
    void generate();
    return () => {
      mounted.current = false;
      stop();
    };
  }, [generate, stop]);

  return (
    <div className="qr-login">
      <div className="qr-login__box">
        <canvas
          ref={canvasRef}
          className={drawn ? "qr-login__canvas" : "qr-login__canvas is-hidden"}
          width={196}
          height={196}
        />
        {!drawn && (
          <div className="qr-login__wait">
            <span className="spinner" />
          </div>
        )}
      </div>
      <p className="qr-login__status" role="status">
        {status}
      </p>
      {canRegenerate && (
        <button type="button" className="btn btn--ghost btn--sm qr-login__again" onClick={() => void generate()}>
          <RefreshIcon size={15} /> Gerar novo QR Code
        </button>
      )}
      <p className="qr-login__hint">
        Abra o app, vá em <strong>Minha Conta › Segurança › Logar via QR Code</strong> e aponte a câmera.
      </p>
    </div>
  );
}
