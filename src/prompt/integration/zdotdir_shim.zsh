# Zelta ZDOTDIR shim — sources your real {{NAME}}, never modifies it.
# The secret of this shell's marks: a program's output cannot pass for them
# without it. The first shim moves it to a variable no program inherits
# before any other command runs (the start-up files' included).
# An assignment under all_export exports even with +x: a plain +x follows.
if [[ -n ${ZELTA_MARK_TOKEN-} ]]; then
  [[ $ZELTA_MARK_TOKEN == *[^0-9a-f]* ]] || typeset -g __zelta_zt=";zt=$ZELTA_MARK_TOKEN"
  typeset -g +x __zelta_zt
  unset ZELTA_MARK_TOKEN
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
