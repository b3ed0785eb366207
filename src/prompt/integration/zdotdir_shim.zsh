# Zelta ZDOTDIR shim — sources your real {{NAME}}, never modifies it.
# The secret of this shell's marks: a program's output cannot pass for them
# without it. Zelta hands it over in a pipe on the descriptor ZELTA_MARK_FD
# names; before any other command runs (the start-up files' included) the
# first shim moves it to a variable no program inherits and closes the
# descriptor, so neither a program the shell starts nor the environment the
# kernel keeps for the shell holds it. The number must be one Zelta gives
# (above 2, below 1024, from where a timed read aborts the shell) and a
# pipe: an unrelated descriptor is neither read nor closed; a pipe that
# never brings a line holds the start up for a second at most.
# An assignment under all_export exports even with +x: a plain +x follows.
if [[ -n ${ZELTA_MARK_FD-} ]]; then
  typeset -g __zelta_fd=$ZELTA_MARK_FD __zelta_t=
  unset ZELTA_MARK_FD
  if [[ ${#__zelta_fd} -le 4 && $__zelta_fd == [1-9]* && $__zelta_fd != *[^0-9]* ]] &&
     (( __zelta_fd > 2 && __zelta_fd < 1024 )) && [[ -p /dev/fd/$__zelta_fd ]]; then
    IFS= read -r -t 1 -u $__zelta_fd __zelta_t
    [[ -n $__zelta_t && $__zelta_t != *[^0-9a-f]* ]] && typeset -g __zelta_zt=";zt=$__zelta_t"
    typeset -g +x __zelta_zt
    exec {__zelta_fd}<&-
  fi
  unset __zelta_fd __zelta_t
fi
_zelta_shim=$ZDOTDIR
export ZDOTDIR=${_ZELTA_USER_ZDOTDIR:-$HOME}
if [[ -f $ZDOTDIR/{{NAME}} ]]; then
  builtin source "$ZDOTDIR/{{NAME}}"
fi
export _ZELTA_USER_ZDOTDIR=$ZDOTDIR
export ZDOTDIR=$_zelta_shim
unset _zelta_shim
{{TAIL}}
