/// <reference types="vite/client" />

// Replaced at build time from the server host setting.
declare const __URL_BASE_SERVICIO__: string;
