# shellcheck shell=bash disable=SC2034
# Orca, the screen reader, as its users run it, for atspi-checks.sh: Debian's
# orca with speech-dispatcher's dummy module, every utterance in Orca's debug
# log as a "SPEECH OUTPUT:" line. Sourced, never run.
#
#   orca_begin        Orca with a home of its own, on the row's buses; waits
#                     until it has said "Screen reader on."
#   orca_mark         what Orca says from here on is what spoken looks at
#   spoken TEXT...    Orca says each TEXT (the start of an utterance), in
#                     that order, after the mark, within WAIT seconds
#
# Orca opens its debug file as a file, which Python buffers unless it is a
# terminal: so its debug output goes to the terminal script(1) gives it, and
# script writes it on to the log as it comes. Orca refuses to start beside
# another Orca of the same user: it runs in a PID namespace of its own, where
# it sees no other. That namespace's first process, a shell that reaps what
# speech-dispatcher leaves and ends on SIGTERM (ORCA_INIT), takes Orca,
# speech-dispatcher and its module with it as it ends (orca_end).

ORCA_LOG='' ORCA_PID='' ORCA_INIT='' ORCA_MARK=0

orca_begin() {
    local home=$WORK/$ROW-home
    mkdir -p "$home/.config/speech-dispatcher" "$home/run"
    chmod 700 "$home/run"
    cat >"$home/.config/speech-dispatcher/speechd.conf" <<'EOF'
AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
AudioOutputMethod "libao"
EOF
    ORCA_LOG=$WORK/$ROW-orca.log
    # shellcheck disable=SC2016  # expanded by the namespace's shell
    # A compositor's socket is found by its full path from Orca's own runtime folder.
    local wayland=${WAYLAND_DISPLAY:+${XDG_RUNTIME_DIR:-}/$WAYLAND_DISPLAY}
    env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" GSETTINGS_BACKEND=memory \
        ${wayland:+WAYLAND_DISPLAY="$wayland"} \
        unshare --user --map-current-user --pid --fork --kill-child --mount-proc bash -c \
        'trap "exit 0" TERM; script -q -f -e -c "orca --debug-file=/dev/stdout" "$0" </dev/null >/dev/null 2>&1 & wait $!' \
        "$ORCA_LOG" </dev/null >/dev/null 2>&1 &
    ORCA_PID=$!
    started "$ORCA_PID"
    poll "$WAIT" orca_init || { fail "Orca's namespace did not start"; return 1; }
    ORCA_MARK=0
    spoken "Screen reader on." || { fail "Orca did not start: $(tail -c 400 "$ORCA_LOG" | tr '\n' ' ')"; return 1; }
    ORCA_MARK=$SAID # what it says next may be in the log already
}
orca_init() { ORCA_INIT=$(pgrep -P "$ORCA_PID") && [[ -n $ORCA_INIT ]]; }

# orca_end: ends Orca's namespace; unshare itself sits out SIGTERM.
orca_end() {
    [[ -n $ORCA_INIT ]] && kill -TERM "$ORCA_INIT" 2>/dev/null
    [[ -n $ORCA_PID ]] && { finish "$ORCA_PID" 5 || stop "$ORCA_PID"; }
    ORCA_PID='' ORCA_INIT=''
}

orca_mark() { ORCA_MARK=$(grep -ac "" "$ORCA_LOG" 2>/dev/null); }

# said_after LINE TEXT: the number of the first line after LINE where Orca starts to say TEXT, into SAID.
said_after() {
    SAID=$(tail -n +"$(($1 + 1))" "$ORCA_LOG" 2>/dev/null | grep -anF -m 1 "SPEECH OUTPUT: '$2" | cut -d: -f1)
    [[ -n $SAID ]] && SAID=$((SAID + $1))
}

spoken() {
    local from=$ORCA_MARK text
    for text in "$@"; do
        if ! poll "$WAIT" said_after "$from" "$text"; then
            fail "Orca did not say \"$text\"; it said: $(orca_said "$ORCA_MARK")"
            return 1
        fi
        from=$SAID
    done
}

# orca_said LINE: what Orca said after LINE, one utterance per line's start.
orca_said() { tail -n +"$(($1 + 1))" "$ORCA_LOG" | grep -a "SPEECH OUTPUT:" | sed "s/.*SPEECH OUTPUT: //" | cut -c1-60 | tr '\n' '|'; }

# The box read as it opens, and Orca's keys kept from it: Tab is echoed and
# moves to Cancel; keypad Enter ("where am I"), keypad + ("say all"), keypad
# 8 (flat review's line) and Insert+T (the time, with Orca's own modifier)
# are Orca's and leave the box up; Escape is the box's.
row_orca_box() {
    orca_begin || return
    start_box "$NOFORM" blueform-noform || return
    spoken "alert blueform-noform." "Form resource TForm1 not found." "OK push button." || return
    timeout 10 xdotool windowactivate --sync "$BOX" 2>/dev/null
    orca_mark
    xdotool key Tab
    spoken "tab" "Cancel push button." || return
    local key
    for key in KP_Enter KP_Add KP_Up Insert+t; do
        orca_mark
        xdotool key "$key"
        spoken "" || return
        sleep 0.5
        alive "$PID" || { reap "$PID"; fail "$key answered the box (status $STATUS)"; return; }
    done
    xdotool key Escape
    expect_status 0
}

# The main window is announced as it appears, and as it gets the keyboard
# back from another program's window that Orca followed (another program's
# box, answered).
row_orca_frame() {
    orca_begin || return
    launch "$ROW" "$PROGRAM"
    PID=$LAUNCHED
    spoken "Form1 frame." || return
    poll "$APPEAR" find_window Form1 "$PID" || { fail "no window named \"Form1\" came up"; return; }
    local form=$FOUND other
    orca_mark
    launch "$ROW-other" "$NOFORM"
    other=$LAUNCHED
    spoken "alert blueform-noform." || return
    poll "$APPEAR" find_window blueform-noform "$other" && timeout 10 xdotool windowactivate --sync "$FOUND" 2>/dev/null
    orca_mark
    xdotool key Escape
    finish "$other" "$WAIT" || fail "the other program's box did not answer Escape"
    spoken "Form1 frame." || return
    wmctrl -i -c "$form"
    expect_status 0
}

# A failure in a paint handler: the box over the window is read, and once OK
# has answered it the window is announced again, not the button that is gone.
row_orca_paint_ok() {
    orca_begin || return
    start_box "$PAINTFAIL" blueform-paintfail || return
    spoken "alert blueform-paintfail." "the first paint fails on purpose." "OK push button." || return
    orca_mark
    timeout 10 xdotool windowactivate --sync "$BOX" 2>/dev/null
    xdotool key Return
    spoken "Form1 frame." || return
    alive "$PID" || { reap "$PID"; fail "OK ended the program (status $STATUS)"; return; }
    poll "$APPEAR" find_window Form1 "$PID" && wmctrl -i -c "$FOUND"
    expect_status 0
}

# The window gets the keyboard while a box is over it (a window manager
# that lets a click on it take the keyboard): Orca is not told of the window
# then, as the box is still the window to answer, but it is once the box is
# answered, though the keyboard does not move again.
row_orca_under_box() {
    orca_begin || return
    start_box "$PAINTFAIL" blueform-paintfail || return
    spoken "alert blueform-paintfail." "OK push button." || return
    poll "$APPEAR" find_window Form1 "$PID" || { fail "no window named \"Form1\" came up"; return; }
    local form=$FOUND
    orca_mark
    xdotool windowfocus --sync "$form"
    sleep 1
    said_after "$ORCA_MARK" "Form1 frame." && { fail "Orca announced the window under the box"; return; }
    reader click blueform-paintfail OK
    spoken "Form1 frame." || return
    wmctrl -i -c "$form"
    expect_status 0
}

# No accessibility bus runs as the box opens: the box asks the session bus
# for one, as other toolkits do, and a reader started afterwards reads it.
row_orca_late() {
    start_box "$NOFORM" blueform-noform || return
    poll "$WAIT" launcher_up || { fail "the box did not ask for the accessibility bus"; return; }
    adopt_activated
    orca_begin || return
    spoken "alert blueform-noform." "Form resource TForm1 not found." "OK push button." || return
    timeout 10 xdotool windowactivate --sync "$BOX" 2>/dev/null
    xdotool key Escape
    expect_status 0
}

# ---- Orca beside a Wayland compositor --------------------------------------
# Orca reads and sets the keymap through an X display (a Wayland desktop's
# Xwayland), here the table's; the program runs on mutter alone, GNOME's
# compositor, whose remote desktop types the keys as a keyboard does, with
# their times (Orca consumes no key without one, and wtype's have none). On
# Wayland a reader hears no keys but those a toolkit hands to the registry:
# these rows show that the program does.

# orca_on_mutter: mutter up, and Orca beside it.
ORCA_X_DISPLAY=${DISPLAY:-}
orca_on_mutter() {
    start_mutter
    DISPLAY=$ORCA_X_DISPLAY orca_begin
}

# The box read as it opens; keypad Enter ("where am I") and keypad + ("say
# all") are Orca's and leave the box up, Tab is echoed and moves to Cancel,
# and Escape is the box's.
row_orca_wayland_box() {
    orca_on_mutter || return
    launch "$ROW" "$NOFORM"
    PID=$LAUNCHED
    spoken "alert blueform-noform." "Form resource TForm1 not found." "OK push button." || return
    local key
    for key in KP_Enter KP_Add; do
        orca_mark
        remote key "$key"
        spoken "" || return
        sleep 0.5
        alive "$PID" || { reap "$PID"; fail "$key answered the box (status $STATUS)"; return; }
    done
    orca_mark
    remote key Tab
    spoken "tab" "Cancel push button." || return
    remote key Escape
    expect_status 0
}

# The main window is announced as it gets the keyboard; and after a failed
# paint, once OK has answered the box over it, the window is announced again,
# not the button that is gone.
row_orca_wayland_frame() {
    orca_on_mutter || return
    launch "$ROW" "$PROGRAM"
    PID=$LAUNCHED
    spoken "Form1 frame." || return
    stop "$PID"
    orca_mark
    launch "$ROW-paintfail" "$PAINTFAIL"
    PID=$LAUNCHED
    spoken "alert blueform-paintfail." "the first paint fails on purpose." "OK push button." || return
    orca_mark
    remote key Return
    spoken "Form1 frame." || return
    alive "$PID" || { reap "$PID"; fail "OK ended the program (status $STATUS)"; }
}
