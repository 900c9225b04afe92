export function describe(info) {
  return `Version ${info.version} · data in ${info.data_dir} · the interface is not built into this copy.`;
}
