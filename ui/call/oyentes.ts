// Listener sets of the call engine: one entry per subscription, so that the same function
// subscribed twice is two subscriptions, each with its own remover.
export function suscribir<T>(conjunto: Set<{ oyente: T }>, oyente: T): () => void {
  const entrada = { oyente };
  conjunto.add(entrada);
  return () => {
    conjunto.delete(entrada);
  };
}
