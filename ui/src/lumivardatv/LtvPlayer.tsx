// The video element of the detail: native HLS where the engine plays it, else hls.js with its
// worker, else the address set directly. Errors are shown under the video and logged.
import Hls from "hls.js";
import { useEffect, useRef, useState } from "react";
import { ltvLog } from "./catalog";

export const PLAYER_ERRORS = {
  format: "O navegador não conseguiu carregar este vídeo (formato ou acesso negado).",
  load: "Falha ao carregar o vídeo.",
  network: "Não foi possível baixar o vídeo (rede, CORS do storage ou política do app).",
  playback: "O vídeo falhou durante a reprodução.",
} as const;

export interface LtvPlayerProps {
  src: string | null | undefined;
  poster?: string | null;
  className?: string;
}

export function LtvPlayer({ src, poster, className }: LtvPlayerProps) {
  const ref = useRef<HTMLVideoElement>(null);
  // an error belongs to the address that caused it
  const [erro, setErro] = useState<{ src: string; texto: string } | null>(null);

  useEffect(() => {
    const video = ref.current;
    if (!video || !src) return;
    const fail = (motivo: string, detalhe: unknown) => {
      setErro({ src, texto: motivo });
      ltvLog("player:erro", { src, motivo, detalhe });
    };
    const onError = () => {
      const e = video.error;
      fail(e?.code === 4 ? PLAYER_ERRORS.format : PLAYER_ERRORS.load, e ? { code: e.code, message: e.message } : null);
    };
    video.addEventListener("error", onError);

    let hls: Hls | null = null;
    if (video.canPlayType("application/vnd.apple.mpegurl")) {
      video.src = src;
    } else if (!Hls.isSupported()) {
      video.src = src;
    } else {
      hls = new Hls({ enableWorker: true });
      hls.on(Hls.Events.ERROR, (_event, data) => {
        if (!data.fatal) return;
        const detail = { type: data.type, details: data.details, response: data.response ?? null };
        fail(data.type === Hls.ErrorTypes.NETWORK_ERROR ? PLAYER_ERRORS.network : PLAYER_ERRORS.playback, detail);
      });
      hls.loadSource(src);
      hls.attachMedia(video);
    }
    return () => {
      video.removeEventListener("error", onError);
      if (hls) {
        hls.destroy();
      } else {
        video.removeAttribute("src");
        video.load();
      }
    };
  }, [src]);

  return (
    <div className={className ? `ltv-player ${className}` : "ltv-player"}>
      <video ref={ref} className="ltv-player__video" poster={poster ?? undefined} controls playsInline />
      {erro && erro.src === src && <p className="ltv-player__error">{erro.texto}</p>}
    </div>
  );
}
