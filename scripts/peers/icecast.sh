# Sourced by scripts/test: a private icecast2 on loopback for the broadcast tests.
# Port P serves listeners, admin and Icecast sources; P+1 takes Shoutcast-style sources
# for the mount /sc.mp3. icecast2 refuses to run as root, so its own <changeowner>
# drops it to nobody:nogroup when the script runs as root.

velko_free_port_pair() {
  python3 - <<'PY'
import socket
for _ in range(200):
    a = socket.socket(); a.bind(("127.0.0.1", 0)); p = a.getsockname()[1]
    b = socket.socket()
    try:
        b.bind(("127.0.0.1", p + 1)); print(p); break
    except OSError:
        pass
    finally:
        a.close(); b.close()
PY
}

# velko_icecast_config DIR PORT SOURCE_PASSWORD ADMIN_PASSWORD: writes DIR/icecast.xml.
velko_icecast_config() {
  local dir="$1" port="$2" source_pw="$3" admin_pw="$4" owner=""
  mkdir -p "$dir/log" && chmod 777 "$dir" "$dir/log"
  # The dropped-to user must be able to reach the log folder (traverse only, no listing).
  local up="$dir"
  while up="$(dirname "$up")" && [ "$up" != / ] && [ "$up" != /tmp ]; do chmod o+x "$up" 2>/dev/null || true; done
  if [ "$(id -u)" = 0 ]; then
    owner="<security><chroot>0</chroot><changeowner><user>nobody</user><group>nogroup</group></changeowner></security>"
  fi
  cat > "$dir/icecast.xml" <<XML
<icecast>
  <location>loopback</location><admin>test@localhost</admin>
  <limits><clients>100</clients><sources>32</sources><queue-size>524288</queue-size>
    <client-timeout>30</client-timeout><header-timeout>15</header-timeout><source-timeout>10</source-timeout>
    <burst-on-connect>1</burst-on-connect><burst-size>65535</burst-size></limits>
  <authentication><source-password>$source_pw</source-password><relay-password>$source_pw</relay-password>
    <admin-user>admin</admin-user><admin-password>$admin_pw</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>$port</port><bind-address>127.0.0.1</bind-address><shoutcast-mount>/sc.mp3</shoutcast-mount></listen-socket>
  <fileserve>1</fileserve>
  <paths><basedir>/usr/share/icecast2</basedir><logdir>$dir/log</logdir><webroot>/usr/share/icecast2/web</webroot>
    <adminroot>/usr/share/icecast2/admin</adminroot><alias source="/" destination="/status.xsl"/></paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel></logging>
  $owner
</icecast>
XML
}

velko_icecast_up() { curl -fs -m 1 "http://127.0.0.1:$1/status-json.xsl" >/dev/null 2>&1; }

if command -v icecast2 >/dev/null 2>&1; then
  export VELKO_TEST_ICECAST_SOURCE_PASSWORD="src-$RANDOM$RANDOM"
  export VELKO_TEST_ICECAST_ADMIN_PASSWORD="adm-$RANDOM$RANDOM"
  export VELKO_TEST_ICECAST_SHOUTCAST_MOUNT=/sc.mp3
  velko_icecast_ok=""
  # icecast2 now and then dies while it starts; a fresh port and a second try settle it.
  for _attempt in 1 2 3; do
    velko_port="$(velko_free_port_pair)"
    velko_icecast_config "$work/icecast" "$velko_port" \
      "$VELKO_TEST_ICECAST_SOURCE_PASSWORD" "$VELKO_TEST_ICECAST_ADMIN_PASSWORD"
    icecast2 -c "$work/icecast/icecast.xml" >"$work/icecast/stdout.log" 2>&1 &
    velko_pid=$!
    for _ in $(seq 50); do
      velko_icecast_up "$velko_port" && break
      kill -0 "$velko_pid" 2>/dev/null || break
      sleep 0.1
    done
    if velko_icecast_up "$velko_port"; then
      pids+=("$velko_pid")
      velko_icecast_ok=1
      break
    fi
    kill "$velko_pid" 2>/dev/null
    wait "$velko_pid" 2>/dev/null
  done
  if [ -n "$velko_icecast_ok" ]; then
    export VELKO_TEST_ICECAST_PORT="$velko_port"
    export VELKO_TEST_ICECAST_SHOUTCAST_PORT=$((velko_port + 1))
  else
    echo "test: icecast2 did not start; the live broadcast tests skip"
    cat "$work/icecast/stdout.log" "$work/icecast/log/error.log" 2>/dev/null | tail -5
  fi
fi
