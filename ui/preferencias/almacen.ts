// The profile's local storage, as every stored choice of the page reaches it. Neither reading
// nor writing ever fails: storage that is unavailable, full or disabled, and text that does not
// parse, read as nothing stored and leave the stored value as it was.

/** The text stored under `clave`; null when there is none or storage is unavailable. */
export function leerTexto(clave: string): string | null {
  try {
    return localStorage.getItem(clave);
  } catch {
    return null;
  }
}

/** The JSON value stored under `clave`; undefined when absent, empty or unreadable. */
export function leerJson(clave: string): unknown {
  const texto = leerTexto(clave);
  if (texto === null || texto === '') return undefined;
  try {
    return JSON.parse(texto) as unknown;
  } catch {
    return undefined;
  }
}

/** Stores `texto` under `clave`; storage that refuses it keeps what it had. */
export function guardarTexto(clave: string, texto: string): void {
  try {
    localStorage.setItem(clave, texto);
  } catch {
    // Storage full or disabled.
  }
}

/** Stores `valor` as JSON under `clave`; storage that refuses it keeps what it had. */
export function guardarJson(clave: string, valor: unknown): void {
  guardarTexto(clave, JSON.stringify(valor));
}
