export const policyPath: string;
export function readPolicy(): string;
export function scriptDigest(bytes: Uint8Array): string;
export function policyHeader(policy: string, scriptDigests: string[]): string;
