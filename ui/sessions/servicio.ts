// Address of the group's token service (http, port 7890), fixed at build time.
export const URL_BASE_SERVICIO: string = __URL_BASE_SERVICIO__;

// The only host that a LiveKit address handed out by the service may name.
export const HOST_DEL_SERVICIO: string = new URL(URL_BASE_SERVICIO).hostname;
