#!/bin/sh
# In the guest: the pieces of a desktop system that a user's start of the program goes through, the
# system bus, polkit's daemon and pkexec, taken from the host at their installed paths. Sourced by a
# test script after guest-scsi-target.sh and guest-drive-guard.sh (whose wait_in_log it uses).
#
#   make_system USER UID        the accounts (root, the bus's, polkit's and USER with UID, its home
#                               /home/USER), the folders and files the daemons and pkexec read,
#                               pkexec setuid root
#   start_system_bus            dbus-daemon --system; waits for its socket
#   start_polkit                polkitd; waits until it owns its name on the bus
#   polkit_rule RESULT          a rule that answers the program's action for USER with
#                               polkit.Result.RESULT; waits until polkitd has read it
#   rule_answers                the answers the rule has given so far
#   start_as_user LABEL ANSWERS the program as USER, started by the Exec line of its desktop entry
#                               in a desktop's environment (DISPLAY=:0, no display server behind
#                               it) through the terminal front-end with ANSWERS (printf format) on
#                               standard input; its lines prefixed with LABEL (guest-run-program.sh)
#   uid_of PID                  the real and effective user of a process ("1000 1000")
#   stop_system                 ends polkitd and the bus and prints their logs

polkit_action=org.tindraproject.tindra.update-drives

make_system() {
    system_user=$1 system_uid=$2
    mkdir -p /etc /root /run/dbus /var/lib/dbus /etc/polkit-1/rules.d /usr/share/polkit-1/rules.d /home/$system_user
    # Clients reach the bus at the address compiled into them, under /var/run.
    ln -s /run /var/run
    cat >/etc/passwd <<EOF
root:x:0:0:root:/root:/bin/sh
messagebus:x:100:101::/nonexistent:/bin/false
polkitd:x:997:997:polkit:/nonexistent:/bin/false
$system_user:x:$system_uid:$system_uid::/home/$system_user:/bin/sh
EOF
    cat >/etc/group <<EOF
root:x:0:
messagebus:x:101:
polkitd:x:997:
$system_user:x:$system_uid:
EOF
    echo 'root:*:19000:0:99999:7:::' >/etc/shadow
    chmod 600 /etc/shadow
    printf 'passwd: files\ngroup: files\nshadow: files\n' >/etc/nsswitch.conf
    echo /bin/sh >/etc/shells
    # The bus and its clients need the machine's identity.
    echo 0123456789abcdef0123456789abcdef >/etc/machine-id
    cp /etc/machine-id /var/lib/dbus/machine-id
    chown $system_uid:$system_uid /home/$system_user
    chmod 700 /home/$system_user
    # Every user makes the folder of its single-copy lock here.
    chmod 1777 /tmp
    # polkitd runs as its own user and reads its rules from folders only it may read.
    chown polkitd:root /etc/polkit-1/rules.d /usr/share/polkit-1/rules.d
    chmod 700 /etc/polkit-1/rules.d /usr/share/polkit-1/rules.d
    chmod 4755 /usr/bin/pkexec
    ln -s ../lib/tindra/tindra /usr/bin/tindra
}

start_system_bus() {
    /usr/bin/dbus-daemon --system --nofork --nopidfile >/tmp/dbus.log 2>&1 &
    bus_pid=$!
    tries=0
    while [ ! -S /run/dbus/system_bus_socket ] && [ $tries -lt 600 ]; do
        kill -0 $bus_pid 2>/dev/null || break
        sleep 0.1
        tries=$((tries + 1))
    done
    [ -S /run/dbus/system_bus_socket ] || { echo "tindra-guest: the system bus did not start"; sed 's/^/dbus: /' /tmp/dbus.log; }
}

# polkitd's debug output tells when it has its name and when it has read its rules.
start_polkit() {
    /usr/lib/polkit-1/polkitd >/tmp/polkitd.log 2>&1 &
    polkit_pid=$!
    wait_in_log /tmp/polkitd.log 'Acquired the name org.freedesktop.PolicyKit1'
    grep -q 'Acquired the name' /tmp/polkitd.log || { echo "tindra-guest: polkitd did not start"; sed 's/^/polkitd: /' /tmp/polkitd.log; }
}

rule_answers() { sed -n 's/.*\(tindra-rule: .*\)/\1/p' /tmp/polkitd.log; }

rules_read() { grep -c 'Finished loading, compiling and executing' /tmp/polkitd.log 2>/dev/null; }

# The rule notes each answer it gives in polkitd's log ("tindra-rule: ACTION for USER: RESULT"). It
# is written beside the folder and moved in, so polkitd never reads half of it.
polkit_rule() {
    before=$(rules_read)
    cat >/etc/polkit-1/50-tindra-test.rules <<EOF
polkit.addRule(function(action, subject) {
    if (action.id == "$polkit_action" && subject.user == "$system_user") {
        polkit.log("tindra-rule: " + action.id + " for " + subject.user + ": $1");
        return polkit.Result.$1;
    }
});
EOF
    chmod 644 /etc/polkit-1/50-tindra-test.rules
    mv /etc/polkit-1/50-tindra-test.rules /etc/polkit-1/rules.d/
    [ -n "${polkit_pid:-}" ] || return 0
    tries=0
    while [ "$(rules_read)" -le "$before" ] && [ $tries -lt 600 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    [ "$(rules_read)" -gt "$before" ] || echo "tindra-guest: polkitd did not read the rule $1"
}

# The desktop entry's command, run as the desktop runs it: by the user, found through PATH.
start_as_user() {
    exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/tindra.desktop)
    mkdir -p /home/$system_user/$1
    chown $system_uid:$system_uid /home/$system_user/$1
    cd /home/$system_user/$1
    su -s /bin/sh $system_user -c "env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/home/$system_user USER=$system_user \
        LOGNAME=$system_user DISPLAY=:0 /tindra/guest-run-program.sh '$1' '$2' $exec_line"
    cd /tindra
}

uid_of() { sed -n 's/^Uid:[[:space:]]*\([0-9]*\)[[:space:]]*\([0-9]*\).*/\1 \2/p' /proc/$1/status; }

stop_system() {
    kill $polkit_pid $bus_pid
    wait $polkit_pid $bus_pid
    sed 's/^/polkitd: /' /tmp/polkitd.log
    sed 's/^/dbus: /' /tmp/dbus.log
}
