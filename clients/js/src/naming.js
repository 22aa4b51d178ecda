// Checks the values a message is built from, so that a bad value costs one object instead of
// the whole session (quorrin ends on the first value that is not finite), and names the object
// in the warning.

export function allFinite(values) {
  for (let i = 0; i < values.length; i++) if (!Number.isFinite(values[i])) return false;
  return true;
}

// "Mesh 'chair'" or "Mesh 4f1c…" when it has no name; `what` for a material, texture or light.
export function describe(object) {
  // A texture's `type` is its data type: its class names it instead.
  const kind = typeof object.type === 'string' ? object.type : object.constructor?.name ?? 'object';
  return object.name ? `${kind} '${object.name}'` : `${kind} ${String(object.uuid).slice(0, 8)}`;
}
