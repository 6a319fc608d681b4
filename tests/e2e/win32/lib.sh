# Shared steps of the end-to-end tests of tindra.exe: a private Xvfb display, the tests' own Wine
# prefix, the program started in a folder of its own, its message boxes read from Wine's msgbox
# debug channel, clicks and keys with xdotool. Every wait is bounded; the program, Wine and Xvfb
# are ended when the test ends, pass or fail.
set -euo pipefail
# What this creates may be loaded or written by a program running as root, which refuses files
# and folders others can write to: no group or other write, whatever the caller's umask.
umask 022

# Seconds a test waits for one thing to happen.
WAIT_SECONDS=${WAIT_SECONDS:-60}

e2e_fail() {
    echo "FAIL: $*" >&2
    exit 1
}

e2e_log() { echo "[$TEST_NAME] $*"; }

# e2e_begin NAME TINDRA_EXE E2E_ROOT: a fresh work folder E2E_ROOT/NAME with run/ as the program's
# current directory, the display and the prefix.
e2e_begin() {
    TEST_NAME=$1
    TINDRA_EXE=$2
    E2E_ROOT=$3
    WORK=$E2E_ROOT/$TEST_NAME
    RUN_DIR=$WORK/run
    rm -rf "$WORK"
    mkdir -p "$RUN_DIR"
    PROGRAM_PID=
    XVFB_PID=
    trap e2e_end EXIT

    export WINEPREFIX=$E2E_ROOT/wineprefix
    export WINEARCH=win32
    export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    local waited=0
    until [ -s "$WORK/display" ]; do
        sleep 0.2
        waited=$((waited + 1))
        [ $waited -lt 50 ] || e2e_fail "Xvfb did not start"
    done
    export DISPLAY=:$(head -n1 "$WORK/display")

    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        e2e_log "making the Wine prefix"
        mkdir -p "$WINEPREFIX"
        WINEDEBUG=-all timeout 300 wineboot -i >"$WORK/wineboot.log" 2>&1 || true
        # Without a window manager Wine draws the frames itself and minimises to an icon bar, so
        # the close and minimise boxes can be clicked.
        WINEDEBUG=-all timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
        WINEDEBUG=-all timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
        timeout 60 wineserver -w || true
        [ -f "$WINEPREFIX/system.reg" ] || e2e_fail "the Wine prefix was not made"
    fi
    if [ ! -f "$WINEPREFIX/tindra-fonts" ]; then
        # The window's font is not installed here: the free font nearest to it in shape and width
        # stands in, with its bold face, so that the screenshots show the texts at about their size.
        WINEDEBUG=-all timeout 60 wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Verdana /d 'DejaVu Sans' /f \
            >/dev/null 2>&1 && touch "$WINEPREFIX/tindra-fonts"
        timeout 60 wineserver -w || true
    fi
}

e2e_end() {
    local status=$?
    if [ -n "${PROGRAM_PID:-}" ] && kill -0 "$PROGRAM_PID" 2>/dev/null; then kill "$PROGRAM_PID" 2>/dev/null || true; fi
    # Every process of the tests' own prefix belongs to this test.
    WINEDEBUG=-all timeout 30 wineserver -k 2>/dev/null || true
    timeout 30 wineserver -w 2>/dev/null || true
    if [ -n "${XVFB_PID:-}" ]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi
    exit $status
}

# e2e_start ARGS...: starts tindra.exe in RUN_DIR in the background; its output goes to program.log.
e2e_start() {
    ( cd "$RUN_DIR" && WINEDEBUG=${PROGRAM_WINEDEBUG:-trace+msgbox,+loaddll,trace+statusbar} exec wine "$TINDRA_EXE" "$@" ) \
        >"$WORK/program.log" 2>&1 &
    PROGRAM_PID=$!
}

# e2e_emulated_drives LAYER: puts the emulated ASPI layer into RUN_DIR, where the program loads it
# from, and tells Wine to take it rather than its own. The test writes RUN_DIR/tindra-sim.ini.
e2e_emulated_drives() {
    cp "$1" "$RUN_DIR/wnaspi32.dll"
    export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;wnaspi32=n"
}

# e2e_one_older_drive [LINE...]: configures the layer with one VKM-310 drive at KV22 that reports
# KV23 after its update, at twenty times the speed, with a trace and a state file; each LINE is
# added to the drive's section (a fault, a commit time).
e2e_one_older_drive() {
    {
        printf '[layer]\ntime_scale = 20\ntrace = trace.jsonl\nstate = state.ini\n\n'
        printf '[drive 0:1]\nproduct = DVD-RW VKM-310\nrevision = KV22\nnew_revision = KV23\nkey = 12 34 56\n'
        printf '%s\n' "$@"
    } >"$RUN_DIR/tindra-sim.ini"
}

# e2e_expected_sections PACK SLOT: decodes the sections of the package in the build's firmware slot
# (a marker of 6 bytes, then the 2 MiB image) into WORK/expected/section-N.bin.
e2e_expected_sections() {
    dd if="$2" of="$WORK/package.bin" bs=2097152 count=1 iflag=skip_bytes,fullblock skip=6 status=none
    "$1" unpack "$WORK/package.bin" "$WORK/expected" >"$WORK/unpack.log" 2>&1 || e2e_fail "the package does not unpack"
}

# e2e_flash_holds FLASH IMAGE LENGTH: true when the first LENGTH bytes of both files are equal.
e2e_flash_holds() {
    cmp -s -n "$3" "$1" "$2"
}

# e2e_state_value KEY: a value of the emulated drive 0:1 in RUN_DIR/state.ini.
e2e_state_value() {
    sed -n "/^\[drive 0:1\]/,/^\[/s/^$1 = //p" "$RUN_DIR/state.ini"
}

# e2e_status_texts: the texts the status bar was given, one per line, repeats in a row folded.
e2e_status_texts() {
    sed -n 's/^.*trace:statusbar:STATUSBAR_SetTextT part 255, text "\(.*\)"\r\{0,1\}$/\1/p' "$WORK/program.log" | uniq
}

# e2e_status_seen TEXT: true once the status bar has been given TEXT.
e2e_status_seen() { e2e_status_texts | grep -qxF "$1"; }

# e2e_wait_for DESCRIPTION COMMAND...: waits until COMMAND succeeds while the program runs.
e2e_wait_for() {
    local description=$1 waited=0
    shift
    until "$@"; do
        kill -0 "$PROGRAM_PID" 2>/dev/null || e2e_fail "the program ended while waiting for $description"
        sleep 0.2
        waited=$((waited + 1))
        [ $waited -lt $((WAIT_SECONDS * 5)) ] || e2e_fail "timed out waiting for $description"
    done
}

# e2e_wait_exit: waits for the program's end and sets EXIT_STATUS.
e2e_wait_exit() {
    local waited=0
    while kill -0 "$PROGRAM_PID" 2>/dev/null; do
        sleep 0.5
        waited=$((waited + 1))
        [ $waited -lt $((WAIT_SECONDS * 2)) ] || e2e_fail "the program did not end"
    done
    EXIT_STATUS=0
    wait "$PROGRAM_PID" || EXIT_STATUS=$?
    PROGRAM_PID=
}

# e2e_wait_window NAME_REGEX: echoes the X window of the first visible top-level window whose
# name matches.
e2e_wait_window() {
    local waited=0 window
    while :; do
        window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
        [ -z "$window" ] || { echo "$window"; return 0; }
        kill -0 "$PROGRAM_PID" 2>/dev/null || e2e_fail "the program ended while waiting for a window '$1'"
        sleep 0.5
        waited=$((waited + 1))
        [ $waited -lt $((WAIT_SECONDS * 2)) ] || e2e_fail "no window '$1' appeared"
    done
}

# The texts of the message boxes shown so far, one per line, as Wine's debug output escapes them
# (a line break reads \n).
e2e_messages() {
    sed -n 's/^.*trace:msgbox:MSGBOX_OnInit L"\(.*\)"\r\{0,1\}$/\1/p' "$WORK/program.log"
}

# e2e_expect_message N TEXT: waits for message box number N and compares its text exactly.
e2e_expect_message() {
    local number=$1 expected=$2 waited=0 text
    while [ "$(e2e_messages | wc -l)" -lt "$number" ]; do
        sleep 0.5
        waited=$((waited + 1))
        [ $waited -lt $((WAIT_SECONDS * 2)) ] || e2e_fail "message box $number did not appear; shown: $(e2e_messages)"
    done
    text=$(e2e_messages | sed -n "${number}p")
    [ "$text" = "$expected" ] || e2e_fail "message box $number reads '$text', expected '$expected'"
    e2e_log "message box $number: $text"
}

# e2e_answer CAPTION_REGEX KEY: presses KEY in the visible message box with that caption.
# With BOX_SCREENSHOT set, the box is first kept as BOX_SCREENSHOT.png (its frame).
e2e_answer() {
    local box
    box=$(e2e_wait_window "$1")
    sleep 0.3
    if [ -n "${BOX_SCREENSHOT:-}" ]; then
        eval "$(xdotool getwindowgeometry --shell "$box")"
        import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$WORK/$BOX_SCREENSHOT.png"
    fi
    # Keys go to the window under the pointer: there is no window manager to give the focus.
    xdotool mousemove --window "$box" 20 20
    xdotool key "$2"
    e2e_log "answered '$1' with $2"
}

# e2e_box_icon NAME: true when the message box in screenshot NAME shows a coloured icon at the left,
# below its caption (the text is black on grey, so colour there is the icon).
e2e_box_icon() {
    local saturation
    saturation=$(convert "$WORK/$1.png" -crop 44x44+4+24 +repage -colorspace HSL -channel G -separate -format '%[fx:maxima]' info:)
    awk -v s="$saturation" 'BEGIN { exit !(s > 0.3) }'
}

# e2e_geometry WINDOW: sets WX WY WW WH (frame on screen) and CX CY (client area origin).
e2e_geometry() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    WX=$X WY=$Y WW=$WIDTH WH=$HEIGHT
    local border=$(((WW - 384) / 2))
    CX=$((WX + border))
    CY=$((WY + WH - 167 - border))
}

# e2e_key WINDOW KEY: presses KEY in the main window (the pointer rests on its caption).
e2e_key() { e2e_geometry "$1"; xdotool mousemove $((WX + 100)) $((WY + 11)) key "$2"; }

# Wine's own frame: the close box is the last caption button, the minimise box two before it.
e2e_click_close() { e2e_geometry "$1"; xdotool mousemove $((WX + WW - 12)) $((WY + 11)) click 1; }
e2e_click_minimise() { e2e_geometry "$1"; xdotool mousemove $((WX + WW - 46)) $((WY + 11)) click 1; }

# e2e_click WINDOW X Y: a click at a point of the main window's client area.
e2e_click() { e2e_geometry "$1"; xdotool mousemove $((CX + $2)) $((CY + $3)) click 1; }

# e2e_screenshot WINDOW NAME: the window's frame as NAME.png in the work folder (a test artefact).
e2e_screenshot() {
    e2e_shoot "$1" "$2"
    e2e_log "screenshot $WORK/$2.png"
}

e2e_shoot() {
    e2e_geometry "$1"
    import -window root -crop "${WW}x${WH}+${WX}+${WY}" +repage "$WORK/$2.png"
}

# e2e_pictures_differ NAME1 NAME2: true when two screenshots of the window are not the same.
e2e_pictures_differ() {
    [ "$(compare -metric AE "$WORK/$1.png" "$WORK/$2.png" null: 2>&1 || true)" != 0 ]
}

# e2e_settled WINDOW [NAME]: waits until the window looks the same in two screenshots taken a
# moment apart, so that it has finished drawing what it was last told; with NAME the last one is
# kept as the screenshot NAME.png. A slow machine draws late, so no fixed pause would do.
e2e_settled() {
    local window=$1 name=${2:-settled} waited=0
    e2e_shoot "$window" "$name"
    while :; do
        sleep 0.3
        e2e_shoot "$window" "$name-next"
        e2e_pictures_differ "$name" "$name-next" || break
        mv "$WORK/$name-next.png" "$WORK/$name.png"
        waited=$((waited + 1))
        [ $waited -lt $((WAIT_SECONDS * 3)) ] || e2e_fail "the window did not stop changing"
    done
    rm -f "$WORK/$name-next.png"
    [ -z "${2:-}" ] || e2e_log "screenshot $WORK/$name.png"
}

# e2e_screenshot_changed WINDOW NAME BEFORE: waits until the window no longer looks as in
# screenshot BEFORE, then until it has settled, and keeps it as NAME.png.
e2e_screenshot_changed() {
    local waited=0
    while e2e_shoot "$1" "$2" && ! e2e_pictures_differ "$3" "$2"; do
        kill -0 "$PROGRAM_PID" 2>/dev/null || e2e_fail "the program ended while waiting for its window to change"
        sleep 0.2
        waited=$((waited + 1))
        [ $waited -lt $((WAIT_SECONDS * 5)) ] || e2e_fail "the window did not change for $2"
    done
    e2e_settled "$1" "$2"
}

# e2e_window_at WINDOW PLACE: true when the window's frame is at PLACE ("X,Y WxH").
e2e_window_at() {
    e2e_geometry "$1"
    [ "$WX,$WY ${WW}x$WH" = "$2" ]
}

# e2e_caption_buttons NAME: true when the right end of the caption bar in screenshot NAME shows
# buttons (close and minimise boxes) rather than the bar's plain colour.
e2e_caption_buttons() {
    local deviation
    deviation=$(convert "$WORK/$1.png" -crop "44x12+$((WW - 50))+5" +repage -format '%[fx:standard_deviation]' info:)
    awk -v d="$deviation" 'BEGIN { exit !(d >= 0.001) }'
}

# e2e_pixel NAME X Y: the colour of a point of the client area in screenshot NAME.
e2e_pixel() {
    local border=$(((WW - 384) / 2)) top=$((WH - 167 - ((WW - 384) / 2)))
    convert "$WORK/$1.png" -format "%[pixel:p{$(($2 + border)),$(($3 + top))}]" info:
}

# e2e_darkest NAME X Y W H: the lowest brightness (0 black to 1 white) in a rectangle of the client
# area in screenshot NAME; the text of an enabled control is black, that of a disabled one grey.
e2e_darkest() {
    local border=$(((WW - 384) / 2)) top=$((WH - 167 - ((WW - 384) / 2)))
    convert "$WORK/$1.png" -crop "$4x$5+$(($2 + border))+$(($3 + top))" +repage -colorspace Gray -format '%[fx:minima]' info:
}

# e2e_same NAME1 NAME2 X Y W H: true when a rectangle of the client area looks the same in two
# screenshots of the window.
e2e_same() {
    local border=$(((WW - 384) / 2)) top=$((WH - 167 - ((WW - 384) / 2)))
    local area="$5x$6+$(($3 + border))+$(($4 + top))" differing
    differing=$(compare -metric AE "$WORK/$1.png[$area]" "$WORK/$2.png[$area]" null: 2>&1 || true)
    [ "$differing" = 0 ]
}

# e2e_below NUMBER LIMIT: true when NUMBER < LIMIT (decimal fractions).
e2e_below() { awk -v n="$1" -v l="$2" 'BEGIN { exit !(n < l) }'; }

# e2e_uniform NAME X Y W H: true when a rectangle of the client area in screenshot NAME holds a
# single colour, that is, no control is drawn there.
e2e_uniform() {
    local border=$(((WW - 384) / 2)) top=$((WH - 167 - ((WW - 384) / 2)))
    local deviation
    deviation=$(convert "$WORK/$1.png" -crop "$4x$5+$(($2 + border))+$(($3 + top))" +repage -format '%[fx:standard_deviation]' info:)
    awk -v d="$deviation" 'BEGIN { exit !(d < 0.001) }'
}

# e2e_prefix_processes: the process ids of the Wine processes of the tests' own prefix, the
# other Wine sessions on the machine left out.
e2e_prefix_processes() {
    local pid
    for pid in $(pgrep -u "$(id -u)" -f '\.exe' || true); do
        tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "$pid"
    done
    return 0
}
