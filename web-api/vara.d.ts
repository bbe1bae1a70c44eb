// Types of what the Velmora desktop shell offers its hosted app: window.__VARA__ and the shell's own
// commands. Outside the desktop app window.__VARA__ is undefined.

/**
 * The update status: "ready" once a verified update waits to be installed when the user quits;
 * "available" when a newer release is out that the system's updates (or its administrator) install.
 */
type VaraUpdateStatus =
    | { readonly state: "none"; readonly version: null }
    | { readonly state: "ready"; readonly version: string }
    | { readonly state: "available"; readonly version: string };

/** The shell's own commands: what each takes and what its promise resolves with. */
interface VaraCommands {
    /** Arguments are ignored. Never rejected by the command itself. */
    vara_update_status: { args: Record<string, unknown> | null | undefined; result: VaraUpdateStatus };
    /**
     * Opens `url` (an https page of Google's or Apple's sign-in hosts or of a Supabase project) in
     * the user's default browser. Only the app's own page in the main window may call it.
     */
    vara_sign_in_with_browser: { args: { url: string }; result: null };
    /**
     * Shows `count` beside the app's icon on the dock or launcher and the tray, and at the end of the
     * main window's title ("Velmora (3)"); 0 takes it away, no count shows a mark without a number.
     * Only the app's own page in the main window may call it. The page normally uses
     * navigator.setAppBadge and navigator.clearAppBadge, which call it.
     */
    vara_set_badge: { args: { count?: number }; result: null };
}

type VaraCommandName = keyof VaraCommands;

/** The texts vara_sign_in_with_browser is rejected with. */
type VaraSignInWithBrowserError =
    | "vara_sign_in_with_browser: only the app's page in the main window may call it, not a frame or another window"
    | "vara_sign_in_with_browser: the calling page is not on the app's host"
    | 'vara_sign_in_with_browser: expected {"url": string}'
    | "vara_sign_in_with_browser: the URL is not an https page of a sign-in host or a Supabase project"
    | "vara_sign_in_with_browser: the URL cannot be handed to the browser: it holds a backslash"
    | "vara_sign_in_with_browser: the URL cannot be handed to the browser: it holds a space or a control character"
    | "vara_sign_in_with_browser: the URL cannot be handed to the browser: it names a user before its host"
    | "vara_sign_in_with_browser: the URL cannot be handed to the browser: its host is not a host name"
    | "vara_sign_in_with_browser: the URL cannot be handed to the browser: its port is not a number from 1 to 65535"
    | `vara_sign_in_with_browser: the URL names port ${string}: sign-in pages are served on port 443`
    | "vara_sign_in_with_browser: no opener is registered"
    | `vara_sign_in_with_browser: the default browser could not be started: ${string}`;

/** The texts vara_set_badge is rejected with. */
type VaraSetBadgeError =
    | "vara_set_badge: only the app's page in the main window may call it, not a frame or another window"
    | "vara_set_badge: the calling page is not on the app's host"
    | 'vara_set_badge: expected {"count": a whole number from 0} or {}';

/**
 * What a call's promise is rejected with: always a string. Besides the command's own texts:
 * - "the page that made the call has gone": the page navigated away before the shell took the call;
 * - "the call was not answered": the shell dropped the call without an answer (it was ending);
 * - "Command <name> not found": no command of that name (names are exact and lower case);
 * - "Command <name> not allowed by ACL": a framework operation ("plugin:...") the page may not use;
 * - "invalid bridge message": the call could not be read;
 * - the message of the error thrown while turning `args` into JSON (a cycle, a BigInt), or of the
 *   engine's refusal to carry the call.
 */
type VaraError =
    | "the page that made the call has gone"
    | "the call was not answered"
    | "invalid bridge message"
    | `Command ${string} not found`
    | `Command ${string} not allowed by ACL`
    | VaraSignInWithBrowserError
    | VaraSetBadgeError
    | (string & {});

/** The arguments a command takes: optional where the command needs none. */
type VaraArgs<C extends VaraCommandName> = undefined extends VaraCommands[C]["args"]
    ? [args?: VaraCommands[C]["args"]]
    : [args: VaraCommands[C]["args"]];

interface VaraBridge {
    /** Calls one of the shell's commands; resolves with its result or rejects with a VaraError. */
    invoke<C extends VaraCommandName>(command: C, ...args: VaraArgs<C>): Promise<VaraCommands[C]["result"]>;
}

interface Window {
    readonly __VARA__?: VaraBridge;
}

/**
 * The web's Badging API, which the desktop app gives its own page on the app host (top document of
 * the main window only); elsewhere the methods are undefined. A count that is not a finite number
 * from 0 rejects with a TypeError; a refusal of the shell rejects with a DOMException
 * "NotAllowedError" whose message is a VaraSetBadgeError.
 */
interface Navigator {
    setAppBadge?(contents?: number): Promise<void>;
    clearAppBadge?(): Promise<void>;
}
