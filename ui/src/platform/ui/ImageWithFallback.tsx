// An image that shows a fallback (by default the image icon) when it has no source or its
// source failed to load; a new source is tried again.
import { useState, type ImgHTMLAttributes, type ReactNode } from "react";
import { ImageIcon } from "./icons";

export interface ImageWithFallbackProps extends Omit<ImgHTMLAttributes<HTMLImageElement>, "src"> {
  src?: string | null;
  fallback?: ReactNode;
}

export function ImageWithFallback({ src, fallback, className, alt, onError, ...rest }: ImageWithFallbackProps) {
  const [failedSrc, setFailedSrc] = useState<string | null>(null);
  if (!src || src === failedSrc) {
    return (
      <span className={className ? `img-fallback ${className}` : "img-fallback"} role="img" aria-label={alt}>
        {fallback ?? <ImageIcon size={22} />}
      </span>
    );
  }
  return (
    <img
      {...rest}
      src={src}
      alt={alt}
      className={className}
      onError={(e) => {
        console.warn("[Img] Falha ao carregar imagem:", src);
        setFailedSrc(src);
        onError?.(e);
      }}
    />
  );
}
