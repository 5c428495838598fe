#!/usr/bin/env bash
# Builds the program and every test with AddressSanitizer and UndefinedBehaviorSanitizer (a Debug
# build, so WinPR's and the program's own assertions are in) into build-asan/ and runs the whole
# suite there; then builds the engine, controller and xrdp suites (TSAN_SUITES) with
# ThreadSanitizer into build-tsan/ and runs them. Any finding fails its test, so the script ends
# non-zero on a finding as on a failure. What ThreadSanitizer cannot see is listed, with the
# reason, in scripts/tsan.supp and scripts/tsan_library_threads.c.
#   scripts/sanitize.sh [asan|tsan] [FILTER]     (both, every test, by default)
# FILTER is a ctest regular expression for the ASan run and a gtest filter for the TSan run.
# JOBS (default: the number of cores) sets the build's and the tests' parallelism; on a shared
# machine LOAD_LIMIT=N has the build start no new compile while the load is over N.
# SUITE_TIME_OUT (default 3600) bounds each ThreadSanitizer suite, in seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
which=${1:-all}
filter=${2:-}
jobs=${JOBS:-$(nproc)}
build_flags=(--parallel "$jobs")
[[ -n ${LOAD_LIMIT:-} ]] && build_flags+=(-- -l "$LOAD_LIMIT")

# The engines (RDP, VNC, SSH), the secret service's calls, and the controllers that drive them
# from the window (with the SSH paste of a text copied elsewhere and the RDP desktop that follows
# the window's size), with the RDP sessions against xrdp: the clipboard, the shared folder, sound
# and the desktop drawn.
TSAN_SUITES=(rdp_tests vnc_tests ssh_tests security_tests app_session_tests app_vnc_tests
  app_ssh_tests app_credentials_tests app_transfer_tests app_window_tests ssh_paste_tests
  rdp_resize_tests rdp_clipboard_tests rdp_drive_tests rdp_audio_tests rdp_xrdp_tests)

# Warnings stay warnings here: GCC 12 reports uninitialised reads the sanitizers' own code makes
# it imagine (-Wmaybe-uninitialized), and that ThreadSanitizer does not model fences (-Wtsan);
# the normal build keeps them errors.
configure() {
  local dir=$1 flags=$2 program_flags=${3:-}
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUINTARIS_WERROR=OFF "${launcher[@]}" \
    "-DCMAKE_C_FLAGS_DEBUG=-g -O1 $flags" "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1 $flags" \
    "-DCMAKE_EXE_LINKER_FLAGS=$flags $program_flags" "-DCMAKE_SHARED_LINKER_FLAGS=$flags" >/dev/null
}

run_tests() {
  local dir=$1
  shift
  in_own_group ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 600 \
    ${filter:+--tests-regex "$filter"} "$@"
}

# The builds and the tests run in a process group of their own, which an interrupted run (Ctrl-C,
# or SIGTERM or SIGHUP to the script or to its group) ends, and with it the tests' servers, before
# the script itself ends: no test of it goes on writing into the logs that the next run shares.
group=
in_own_group() {
  setsid "$@" <&0 &
  group=$!
  local status=0
  wait "$group" || status=$?
  group=
  return "$status"
}
end_group() {
  [[ -n $group ]] || return 0
  # A hang-up may have taken the terminal: the message then fails, and the ending goes on.
  echo "sanitize.sh: interrupted; ending what it runs" >&2 || true
  kill -TERM -- "-$group" 2>/dev/null || return 0
  local waited=0
  while kill -0 -- "-$group" 2>/dev/null && ((waited++ < 300)); do sleep 0.1; done
  kill -KILL -- "-$group" 2>/dev/null || true
}
trap 'end_group; exit 130' INT
trap 'end_group; exit 143' TERM
trap 'end_group; exit 129' HUP

status=0
if [[ $which == all || $which == asan ]]; then
  configure build-asan "-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  in_own_group cmake --build build-asan "${build_flags[@]}"
  # Leaks are not looked for: the toolkit, fontconfig and GLib keep what they load to the end.
  # Strings are checked as far as each call reads them (strict checks take libxkbcommon's strndup
  # of a name without its terminator for an overflow), and a segmentation fault is left to the
  # program's own crash handler, whose tests need the process to die of the signal.
  ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:handle_segv=0:detect_stack_use_after_return=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    run_tests build-asan || status=1
fi
if [[ $which == all || $which == tsan ]]; then
  # Every program is linked to WinPR's critical sections, GLib's mutexes and the hand-over of
  # PulseAudio's mutexes as ThreadSanitizer sees them (scripts/tsan_winpr_locks.c,
  # scripts/tsan_glib_locks.c, scripts/tsan_pulse_locks.c), ahead of those libraries, and to
  # FreeRDP: GCC's ThreadSanitizer names a report's functions through libbacktrace, which
  # lists the process's libraries once, at the first report, so that FreeRDP, which the program
  # loads on first use, would go unnamed and no suppression naming one of its functions could match.
  # Each program also holds scripts/tsan_library_threads.c itself, whose thread naming and
  # function entry and exit come before ThreadSanitizer's: the object's name carries its sources'
  # checksum, so that a change of them links the programs again.
  mkdir -p build-tsan
  cc -O2 -fPIC -shared $(pkg-config --cflags winpr3 glib-2.0) scripts/tsan_winpr_locks.c \
    scripts/tsan_glib_locks.c scripts/tsan_pulse_locks.c -ldl -o build-tsan/libtsan_locks.so
  threads=$(cat scripts/tsan_library_threads.c scripts/tsan_next_function.h | sha256sum | cut -c1-12)
  threads=$root/build-tsan/tsan_library_threads-$threads.o
  [[ -f $threads ]] || cc -O2 -fPIC -c scripts/tsan_library_threads.c -o "$threads"
  program_flags="$threads -Wl,--export-dynamic-symbol=prctl,--export-dynamic-symbol=pthread_setname_np"
  program_flags+=",--export-dynamic-symbol=__tsan_func_entry,--export-dynamic-symbol=__tsan_func_exit"
  program_flags+=" -Wl,--push-state,--no-as-needed,$root/build-tsan/libtsan_locks.so,-lfreerdp-client3,--pop-state"
  configure build-tsan "-fsanitize=thread -fno-omit-frame-pointer" "$program_flags"
  in_own_group cmake --build build-tsan --target "${TSAN_SUITES[@]}" "${build_flags[@]}"
  # Each suite runs as one process, as its tests share their peers there; a report makes the
  # process end with ThreadSanitizer's status (66) once the suite is through. A suite still
  # running after SUITE_TIME_OUT seconds (a test that hangs) is ended, with what it was running;
  # its peers end with it. The suites stay in the half's process group (timeout --foreground).
  # Options of the caller's own TSAN_OPTIONS (print_suppressions=1, say) come after these.
  export TSAN_OPTIONS="second_deadlock_stack=1:history_size=7:suppressions=$root/scripts/tsan.supp${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
  export QT_QPA_PLATFORM=offscreen filter suite_time_out=${SUITE_TIME_OUT:-3600}
  # What is left out hides no race of the program's own: a buffer of its own, written by code of
  # the program's on a thread of its own, on Qt's pool (a task, QtConcurrent::run) or in a GDBus
  # filter on GLib's D-Bus worker, or by libjpeg-turbo's tjDecompress2 on a thread of its own
  # with the write announced as the VNC decoder announces it, and read through GLib and Qt on the
  # main thread with nothing that orders the two, is reported, in a program built as the suites are
  # (scripts/tsan_seen_races.cpp); handed over in order, it is not: what the libraries do on those
  # threads on their own is passed over. QtConcurrent's future hands its end over through Qt's own
  # mutex in template code that the program compiles, which ThreadSanitizer cannot see: its
  # ordered form is left out. Each runs on a session bus of its own.
  c++ -std=c++17 -g -O1 -fsanitize=thread -fno-omit-frame-pointer -fPIC -Isrc \
    $(pkg-config --cflags gio-2.0 Qt6Gui Qt6Concurrent libturbojpeg) scripts/tsan_seen_races.cpp $program_flags \
    $(pkg-config --libs gio-2.0 Qt6Gui Qt6Concurrent libturbojpeg) -o build-tsan/tsan_seen_races
  seen_race() {
    local writer=$1 read=$2 ordered=${3:-} seen=0
    local log=build-tsan/tsan_seen_races-${writer//[^A-Za-z]/_}-${read//:/_}${ordered:+-ordered}.log
    dbus-run-session -- build-tsan/tsan_seen_races "$@" >"$log" 2>&1 || seen=$?
    if [[ -n $ordered ]]; then
      [[ $seen == 0 ]] && return
      echo "tsan: a buffer handed over in order from $writer to a read through $read was reported (status $seen); see $log"
    else
      [[ $seen == 66 ]] && grep -q write_planted "$log" && return
      echo "tsan: a race of the program's own from $writer through $read went unreported (status $seen); see $log"
    fi
    status=1
  }
  for writer in std::thread QThreadPool QtConcurrent::run 'GDBus filter' tjDecompress2; do
    for read in g_strdup QByteArray QImage::copy; do
      seen_race "$writer" "$read"
      [[ $writer == QtConcurrent::run ]] || seen_race "$writer" "$read" ordered
    done
  done
  in_own_group xargs -P "$jobs" -I{} bash -c '
    binary=$(find build-tsan/tests -name "$1" -type f -perm -u+x | head -n1)
    log=build-tsan/$1.log
    timeout --foreground --kill-after=60 "$suite_time_out" "$binary" ${filter:+--gtest_filter="$filter"} >"$log" 2>&1
    status=$?
    if [[ $status == 0 ]]; then
      echo "tsan: $1 clean"
    elif [[ $status == 124 || $status == 137 ]]; then
      running=$(grep -F "[ RUN      ]" "$log" | tail -n1 | sed "s/.*\] //")
      echo "tsan: $1 TIMED OUT after $suite_time_out s, in ${running:-its start}; see $log"; exit 1
    else
      echo "tsan: $1 FAILED (status $status), see $log"; exit 1
    fi' _ {} < <(printf '%s\n' "${TSAN_SUITES[@]}") || status=1
fi
exit $status
