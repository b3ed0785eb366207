# Zelta ZDOTDIR shim — sources your real {{NAME}}, never modifies it.
_zelta_shim=$ZDOTDIR
export ZDOTDIR=${_ZELTA_USER_ZDOTDIR:-$HOME}
if [[ -f $ZDOTDIR/{{NAME}} ]]; then
  builtin source "$ZDOTDIR/{{NAME}}"
fi
export _ZELTA_USER_ZDOTDIR=$ZDOTDIR
export ZDOTDIR=$_zelta_shim
unset _zelta_shim
{{TAIL}}
