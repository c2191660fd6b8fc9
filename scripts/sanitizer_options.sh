# Sourced by the run scripts: the sanitizer settings every test run needs,
# added to what the caller's environment already holds.

# Prints ASAN_OPTIONS as given ($1) with the options the tests need added:
# the caller's own value of an option wins.
# intercept_tls_get_addr=0: GCC 12's sanitizer runtime reads the two words
# before a dynamic TLS block as an old glibc's header; when a block happens to
# start 16 bytes past a page boundary the leak checker's tracer faults at exit
# ("Tracer caught signal 11"). Kept for GCC builds run with these settings;
# clang's runtime takes it too. The leak check itself stays on.
# Further arguments are defaults of the caller's own, added the same way.
jix_asan_options() {
  local options="$1" wanted name separated
  # The runtime also takes blanks and commas between options.
  separated=":${options//[ ,$'\t']/:}:"
  for wanted in detect_leaks=1 abort_on_error=0 intercept_tls_get_addr=0 "${@:2}"; do
    name="${wanted%%=*}"
    case "$separated" in
      *":$name="*) ;;
      *) options="${options:+$options:}$wanted" ;;
    esac
  done
  printf '%s\n' "$options"
}
