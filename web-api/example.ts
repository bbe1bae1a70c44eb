// A page of the hosted app as its developers would write it against vara.d.ts: the update notice, the
// unread count and sign-in in the user's browser with Supabase. The Supabase client is declared, not
// loaded: this file is only type-checked.

interface OAuthResult {
    data: { provider: string; url: string | null };
    error: { message: string } | null;
}
interface SessionResult {
    data: { session: { access_token: string } | null };
    error: { message: string } | null;
}
declare const supabase: {
    auth: {
        signInWithOAuth(credentials: {
            provider: "google" | "apple";
            options?: { redirectTo?: string; skipBrowserRedirect?: boolean };
        }): Promise<OAuthResult>;
        exchangeCodeForSession(authCode: string): Promise<SessionResult>;
    };
};

async function showUpdateNotice(notice: HTMLElement): Promise<void> {
    const shell = window.__VARA__;
    if (!shell) return;
    const status = await shell.invoke("vara_update_status");
    if (status.state === "ready") notice.textContent = `Version ${status.version} installs when you quit.`;
}

// The sign-in button: in the desktop app the provider's page opens in the user's browser, which
// comes back with velmora://auth/callback?code=...; in a browser tab the usual redirect.
async function signInWithGoogle(): Promise<void> {
    const shell = window.__VARA__;
    const { data, error } = await supabase.auth.signInWithOAuth({
        provider: "google",
        options: shell
            ? { redirectTo: "velmora://auth/callback", skipBrowserRedirect: true }
            : { redirectTo: `${location.origin}/auth/callback` },
    });
    if (error || !data.url || !shell) return;
    try {
        const opened: null = await shell.invoke("vara_sign_in_with_browser", { url: data.url });
        void opened;
    } catch (e) {
        const why = e as VaraError;
        if (why === "the page that made the call has gone") return;
        document.body.dataset.signInError = why;
    }
}

// The unread count on the dock, the tray and the window title, where the browser or the desktop app
// shows one.
async function showUnread(count: number): Promise<void> {
    if (!navigator.setAppBadge || !navigator.clearAppBadge) return;
    if (count > 0) await navigator.setAppBadge(count);
    else await navigator.clearAppBadge();
}

// https://app.velmora.com/auth/callback?code=...: the desktop app opens it in its own window, where
// the PKCE verifier of signInWithOAuth is kept.
async function finishSignIn(): Promise<void> {
    const code = new URL(location.href).searchParams.get("code");
    if (!code) return;
    const { error } = await supabase.auth.exchangeCodeForSession(code);
    if (!error) location.replace("/");
}

// What the declarations refuse.
async function misuses(shell: VaraBridge): Promise<void> {
    // @ts-expect-error the command takes {"url": string}
    await shell.invoke("vara_sign_in_with_browser");
    // @ts-expect-error the url is a string
    await shell.invoke("vara_sign_in_with_browser", { url: 1 });
    // @ts-expect-error names are exact
    await shell.invoke("vara_update_Status");
    const status = await shell.invoke("vara_update_status", { ignored: true });
    // @ts-expect-error the count is a number
    await shell.invoke("vara_set_badge", { count: "3" });
    const cleared: null = await shell.invoke("vara_set_badge", { count: 0 });
    void cleared;
    // @ts-expect-error "none" has no version
    const version: string = status.state === "none" ? status.version : "";
    void version;
}

void showUpdateNotice;
void signInWithGoogle;
void finishSignIn;
void showUnread;
void misuses;
