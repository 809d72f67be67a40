// The application logo among the embedded web files (512 x 469 PNG).
import logoUrl from "../../assets/logo_uploader.png";

export const appLogoUrl: string = logoUrl;
