// A stored flag counts as set unless it is false, null, 0, the empty text or absent.
export function isSet(value: unknown): boolean {
  return !(value === false || value === null || value === 0 || value === '' || value === undefined);
}
