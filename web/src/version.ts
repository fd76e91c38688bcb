declare const __QEL_VERSION__: string;

/** The program's version ("major.minor.patch"), put in at build time from the one place the project keeps it. */
export const appVersion: string = __QEL_VERSION__;
