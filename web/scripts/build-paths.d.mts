export const outRoot: string;
export const distDir: string;
export const distMetaDir: string;
export function projectVersion(): string;
