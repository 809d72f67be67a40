/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_KESTRO_API_BASE_1?: string;
  readonly VITE_KESTRO_API_BASE_2?: string;
  readonly VITE_KESTRO_API_BASE_3?: string;
  readonly VITE_KESTRO_API_BASE_4?: string;
  readonly VITE_KESTRO_PUBLIC_SITE?: string;
  readonly VITE_KESTRO_STREAMING_BASE?: string;
  readonly VITE_KESTRO_SPEEDTEST_BASE?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
