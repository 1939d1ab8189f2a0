// Turns a failure into the sentence a user reads: the platform's media errors by their name, the
// voice server client's connection failures by their reason, the token client's network
// failures; anything else keeps its own text (our own messages are Spanish already). The
// original failure goes to the console for whoever debugs. Knows no library: it reads names and
// fields only, so views and engine code can both use it.

type ClaseDeFalloDeMedios = 'sinDispositivo' | 'sinPermiso' | 'ocupado' | 'imposible' | 'cortado';

// The platform's names, with the older ones some engines still give.
const CLASES_DE_MEDIOS: Readonly<Record<string, ClaseDeFalloDeMedios>> = {
  NotFoundError: 'sinDispositivo',
  DevicesNotFoundError: 'sinDispositivo',
  NotAllowedError: 'sinPermiso',
  PermissionDeniedError: 'sinPermiso',
  SecurityError: 'sinPermiso',
  NotReadableError: 'ocupado',
  TrackStartError: 'ocupado',
  OverconstrainedError: 'imposible',
  ConstraintNotSatisfiedError: 'imposible',
  AbortError: 'cortado',
};

// Media errors come from opening the microphone: a failed screen share says nothing (its
// panel stays as it was).
const FRASES_DE_MEDIOS: Readonly<Record<ClaseDeFalloDeMedios, string>> = {
  sinDispositivo: 'No hay ningún micrófono conectado. Conecta uno y vuelve a intentarlo.',
  sinPermiso: 'No hay permiso para usar el micrófono. Permítelo y vuelve a intentarlo.',
  ocupado: 'El micrófono está ocupado o no responde. Cierra lo que lo esté usando y vuelve a intentarlo.',
  imposible: 'El micrófono elegido ya no está. Elige otro en la configuración.',
  cortado: 'Se cortó el acceso al micrófono. Vuelve a intentarlo.',
};

// The voice server client's connection failure reasons (its `reason` numbers).
const MOTIVO = {
  noPermitido: 0,
  servidorInalcanzable: 1,
  errorInterno: 2,
  cancelado: 3,
  expulsado: 4,
  tiempoAgotado: 5,
  webSocket: 6,
  servicioNoEncontrado: 7,
} as const;

export const FRASES_DE_CONEXION = {
  inalcanzable: 'No se pudo conectar con el servidor de voz. Comprueba que esté en marcha y vuelve a intentarlo.',
  tiempoAgotado: 'El servidor de voz no respondió a tiempo. Vuelve a intentarlo.',
  caducado: 'El permiso para entrar caducó. Vuelve a intentarlo.',
  rechazado: 'El servidor de voz no aceptó el permiso para entrar.',
  lleno: 'El canal está lleno.',
  cerrado: 'El canal ya no existe. Elige otro de la lista.',
  cancelado: 'Se canceló la conexión. Vuelve a intentarlo.',
  interno: 'El servidor de voz tuvo un error. Vuelve a intentarlo.',
  noEsDeVoz: 'La dirección del servidor de voz no lleva a un servidor de voz.',
} as const;

export const FRASES_DE_RED = {
  sinRespuesta: 'El servicio de canales no responde. Comprueba la conexión.',
  ilegible: 'El servicio de canales respondió algo que no se entiende.',
} as const;

interface FalloConNombre {
  name: string;
  message: string;
  reason?: unknown;
  status?: unknown;
}

function conNombre(fallo: unknown): FalloConNombre | null {
  if (typeof fallo !== 'object' || fallo === null) return null;
  const { name, message } = fallo as { name?: unknown; message?: unknown };
  if (typeof name !== 'string' || typeof message !== 'string') return null;
  return fallo as FalloConNombre;
}

function fraseDeConexion(fallo: FalloConNombre): string | null {
  const mensaje = fallo.message.toLowerCase();
  switch (fallo.reason) {
    case MOTIVO.servidorInalcanzable:
    case MOTIVO.webSocket:
      return FRASES_DE_CONEXION.inalcanzable;
    case MOTIVO.tiempoAgotado:
      return FRASES_DE_CONEXION.tiempoAgotado;
    case MOTIVO.noPermitido:
      if (mensaje.includes('expired')) return FRASES_DE_CONEXION.caducado;
      if (mensaje.includes('full') || mensaje.includes('limit')) return FRASES_DE_CONEXION.lleno;
      if (fallo.status === 404 || mensaje.includes('not exist') || mensaje.includes('not found')) {
        return FRASES_DE_CONEXION.cerrado;
      }
      return FRASES_DE_CONEXION.rechazado;
    case MOTIVO.expulsado:
      return FRASES_DE_CONEXION.cerrado;
    case MOTIVO.cancelado:
      return FRASES_DE_CONEXION.cancelado;
    case MOTIVO.errorInterno:
      return FRASES_DE_CONEXION.interno;
    case MOTIVO.servicioNoEncontrado:
      return FRASES_DE_CONEXION.noEsDeVoz;
    default:
      return null;
  }
}

// The sentence for `fallo`, or null when nothing is known of it.
function traducir(fallo: unknown): string | null {
  const conocido = conNombre(fallo);
  if (conocido === null) return null;
  const clase = CLASES_DE_MEDIOS[conocido.name];
  if (clase !== undefined) return FRASES_DE_MEDIOS[clase];
  if (conocido.name === 'ConnectionError') return fraseDeConexion(conocido);
  // What fetch and the JSON parser throw.
  if (conocido.name === 'TypeError' && /fetch|network|load failed/i.test(conocido.message)) {
    return FRASES_DE_RED.sinRespuesta;
  }
  if (conocido.name === 'SyntaxError' && /json/i.test(conocido.message)) return FRASES_DE_RED.ilegible;
  return null;
}

/**
 * The sentence a user sees for `fallo`: a known failure in Spanish, else its own message (an
 * error, or anything with a name and a message) or its text (anything else thrown).
 */
export function textoDeFallo(fallo: unknown): string {
  console.warn('moltrex:', fallo);
  const frase = traducir(fallo);
  if (frase !== null) return frase;
  return conNombre(fallo)?.message ?? (fallo instanceof Error ? fallo.message : String(fallo));
}

/** Whether `fallo` is the platform's refusal to open a capture device (none, not allowed, busy). */
export function esFalloDeDispositivo(fallo: unknown): boolean {
  const conocido = conNombre(fallo);
  return conocido !== null && CLASES_DE_MEDIOS[conocido.name] !== undefined;
}
