#!/usr/bin/env bash
# Writes the man page and the bash, zsh and fish completions of advfilter from the help of the
# built program, so that they always name the commands and options the program has.
#   help-files.sh ADVFILTER MAN_PAGE BASH_COMPLETION ZSH_COMPLETION FISH_COMPLETION
# Reads the help as the command-line parser prints it: a title line, "Usage:", sections headed
# "Options:", "Positionals:" and "Subcommands:" whose entries begin with two blanks, and a footer
# (paragraphs of text, those headed "Exit status:" and "Environment:" holding indented entries
# "  NAME  text", then "Example:" and indented example lines).
set -euo pipefail

program=$1
man_out=$2
completion_out=$3
zsh_out=$4
fish_out=$5

version=$("$program" --version)
version=${version##* }

# Parses one help text into the globals: title, usage, footer, examples, and for each entry of
# "Options:" and "Positionals:" its names, its value ("" for a flag) and its description.
parse_help() {
  title="" usage="" footer="" examples=()
  entry_names=() entry_values=() entry_texts=() entry_positional=()
  sub_names=() sub_texts=()
  local section="" line first=1 names rest value text
  while IFS= read -r line; do
    if [ $first = 1 ]; then
      title=$line first=0
      continue
    fi
    case "$line" in
      "Usage: "*) usage=${line#Usage: }; section=""; continue ;;
      "Options:" | "OPTIONS:") section=options; continue ;;
      "Positionals:" | "POSITIONALS:") section=positionals; continue ;;
      "Subcommands:" | "SUBCOMMANDS:" | "Commands:") section=subcommands; continue ;;
      "Example:" | "Examples:") section=examples; continue ;;
      "") [ "$section" = footer ] && footer+=$'\n'; [ "$section" = examples ] || section=footer
          continue ;;
    esac
    case "$section" in
      options | positionals)
        if [[ $line =~ ^\ \ ([^\ ].*)$ ]]; then
          rest=${BASH_REMATCH[1]}
          # The names and the value end at the first run of two blanks; the description follows.
          if [[ $rest =~ ^([^\ ]+)(\ [^\ ].*)?$ ]] && [[ $rest != *"  "* ]]; then
            names=${BASH_REMATCH[1]} value=${BASH_REMATCH[2]# } text=""
          else
            names=${rest%%  *}
            text=${rest#"$names"}
            text=${text#"${text%%[! ]*}"}
            value=""
            [[ $names == *" "* ]] && value=${names#* } && names=${names%% *}
          fi
          entry_names+=("$names") entry_values+=("$value") entry_texts+=("$text")
          entry_positional+=("$([ $section = positionals ] && echo 1 || echo 0)")
        elif [ ${#entry_texts[@]} -gt 0 ]; then  # the description on a line of its own
          text=${line#"${line%%[! ]*}"}
          local last=$((${#entry_texts[@]} - 1))
          entry_texts[$last]="${entry_texts[$last]}${entry_texts[$last]:+ }$text"
        fi
        ;;
      subcommands)
        if [[ $line =~ ^\ \ ([^\ ]+)\ +(.*)$ ]]; then
          sub_names+=("${BASH_REMATCH[1]}") sub_texts+=("${BASH_REMATCH[2]}")
        fi
        ;;
      examples) examples+=("${line#  }") ;;
      *) section=footer; footer+="$line"$'\n' ;;
    esac
  done
}

# Text for roff: backslashes and hyphens escaped, a leading dot or quote kept from being a request.
roff() {
  local s=${1//\\/\\e}
  s=${s//-/\\-}
  case "$s" in .* | \'*) s="\\&$s" ;; esac
  printf '%s\n' "$s"
}

# The entries of the last parsed help as roff tagged paragraphs (the help option left out).
roff_entries() {
  local i names
  for i in "${!entry_names[@]}"; do
    [ "${entry_names[$i]}" = "-h,--help" ] && continue
    names=${entry_names[$i]//-/\\-}
    names=${names//,/\\fR, \\fB}
    printf '.TP\n\\fB%s\\fR' "$names"
    [ -n "${entry_values[$i]}" ] && printf ' \\fI%s\\fR' "$(roff "${entry_values[$i]}")"
    printf '\n'
    roff "${entry_texts[$i]}"
  done
}

# Words of the last parsed help for completion: option names, option names taking a value, the
# "option=choices" of those with a set of values, and whether a positional argument is taken.
completion_words() {
  local i name
  words="" valued="" choices=() positional=0
  for i in "${!entry_names[@]}"; do
    if [ "${entry_positional[$i]}" = 1 ]; then
      positional=1
      continue
    fi
    for name in ${entry_names[$i]//,/ }; do
      words+="$name "
      if [ -n "${entry_values[$i]}" ]; then
        valued+="$name "
        if [[ ${entry_values[$i]} =~ \{([^}]*)\} ]]; then
          choices+=("$name=${BASH_REMATCH[1]//,/ }")
        fi
      fi
    done
  done
}

parse_help < <("$program" --help)
main_title=$title main_usage=$usage main_footer=$footer
main_examples=("${examples[@]}")
commands=("${sub_names[@]}") command_texts=("${sub_texts[@]}")
main_entries=$(roff_entries)
completion_words
global_words=$words global_valued=$valued global_choices=("${choices[@]}")

{
  printf '.TH ADVFILTER 1 "" "advfilter %s" "User Commands"\n' "$version"
  printf '.SH NAME\nadvfilter \\- %s\n' "$(roff "${main_title#advfilter: }")"
  printf '.SH SYNOPSIS\n.B advfilter\n[\\fIGLOBAL OPTIONS\\fR] \\fICOMMAND\\fR [\\fIOPTIONS\\fR]\n'
  # The footer's paragraphs: the plain ones are the description; "Exit status:" and
  # "Environment:" are sections of their own, their entries tagged paragraphs.
  description="" exit_status="" environment="" paragraph=""
  while IFS= read -r line; do
    case "$line" in
      "Exit status:") paragraph=exit; continue ;;
      "Environment:") paragraph=environment; continue ;;
      "") paragraph=""; description+=$'\n'; continue ;;
    esac
    case "$paragraph" in
      exit) exit_status+="$line"$'\n' ;;
      environment) environment+="$line"$'\n' ;;
      *) description+="$line"$'\n' ;;
    esac
  done <<<"${main_footer%$'\n'}"
  # "  NAME  text" entries as tagged paragraphs.
  roff_tagged() {
    local line name text
    while IFS= read -r line; do
      [ -z "$line" ] && continue
      line=${line#"${line%%[! ]*}"}
      name=${line%%  *}
      text=${line#"$name"}
      text=${text#"${text%%[! ]*}"}
      printf '.TP\n\\fB%s\\fR\n' "${name//-/\\-}"
      roff "$text"
    done <<<"$1"
  }
  printf '.SH DESCRIPTION\n'
  description=$(printf '%s' "$description" | cat -s)
  while IFS= read -r line; do
    if [ -z "$line" ]; then printf '.PP\n'; else roff "$line"; fi
  done <<<"${description%$'\n'}"
  printf '.SH GLOBAL OPTIONS\n%s\n' "$main_entries"
  printf '.SH COMMANDS\n'
  all_examples=("${main_examples[@]}")
  for i in "${!commands[@]}"; do
    parse_help < <("$program" "${commands[$i]}" --help)
    printf '.SS "%s"\n' "$(roff "${usage% \[OPTIONS\]*}${usage#*\[OPTIONS\]}" | sed 's/ *$//')"
    roff "${command_texts[$i]}."
    roff_entries
    # The command's footer (the global options it takes) before its example.
    if [ -n "${footer//[$'\n' ]/}" ]; then
      printf '.PP\n'
      while IFS= read -r line; do [ -n "$line" ] && roff "$line"; done <<<"$footer"
    fi
    all_examples+=("${examples[@]}")
  done
  if [ -n "$exit_status" ]; then
    printf '.SH EXIT STATUS\n'
    roff_tagged "$exit_status"
  fi
  if [ -n "$environment" ]; then
    printf '.SH ENVIRONMENT\n'
    roff_tagged "$environment"
  fi
  printf '.SH EXAMPLES\n'
  for e in "${all_examples[@]}"; do
    printf '.PP\n.nf\n'
    roff "$e"
    printf '.fi\n'
  done
  printf '.SH SEE ALSO\n\\fBdot\\fR(1), \\fBjq\\fR(1)\n'
} >"$man_out.tmp"
mv "$man_out.tmp" "$man_out"

{
  printf '# bash completion for advfilter %s, generated from its --help\n' "$version"
  printf '_advfilter() {\n'
  printf '  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} command="" i\n'
  printf '  for ((i = 1; i < COMP_CWORD; i++)); do\n'
  printf '    case ${COMP_WORDS[i]} in\n'
  printf '      %s) command=${COMP_WORDS[i]}; break ;;\n' "$(IFS='|'; echo "${commands[*]}")"
  printf '    esac\n  done\n'
  printf '  local words="%s" valued="%s" positional=0\n' "${global_words% }" "${global_valued% }"
  printf '  case $command:$prev in\n'
  for i in "${!commands[@]}"; do
    parse_help < <("$program" "${commands[$i]}" --help)
    completion_words
    for c in "${choices[@]}"; do
      printf '    %s:%s) COMPREPLY=($(compgen -W "%s" -- "$cur")); return 0 ;;\n' \
        "${commands[$i]}" "${c%%=*}" "${c#*=}"
    done
    command_words[$i]=$words command_valued[$i]=$valued command_positional[$i]=$positional
  done
  for c in "${global_choices[@]}"; do
    printf '    *:%s) COMPREPLY=($(compgen -W "%s" -- "$cur")); return 0 ;;\n' "${c%%=*}" "${c#*=}"
  done
  printf '  esac\n'
  printf '  case $command in\n'
  printf '    "") words="$words %s" ;;\n' "${commands[*]}"
  for i in "${!commands[@]}"; do
    printf '    %s) words="$words %s" valued="$valued %s" positional=%s ;;\n' "${commands[$i]}" \
      "${command_words[$i]% }" "${command_valued[$i]% }" "${command_positional[$i]}"
  done
  printf '  esac\n'
  printf '  # The value of an option: a file name, or any text.\n'
  printf '  if [[ " $valued " == *" $prev "* ]]; then\n'
  printf '    COMPREPLY=($(compgen -f -- "$cur"))\n'
  printf '  elif [[ $cur != -* && $positional = 1 ]]; then\n'
  printf '    COMPREPLY=($(compgen -f -- "$cur"))\n'
  printf '  else\n'
  printf '    COMPREPLY=($(compgen -W "$words" -- "$cur"))\n'
  printf '  fi\n'
  printf '  return 0\n'
  printf '}\n'
  printf 'complete -F _advfilter advfilter\n'
} >"$completion_out.tmp"
mv "$completion_out.tmp" "$completion_out"

# zsh: the same words as the bash completion, the commands with their descriptions.
{
  printf '#compdef advfilter\n'
  printf '# zsh completion for advfilter %s, generated from its --help\n' "$version"
  printf '_advfilter() {\n'
  printf '  local cur=${words[CURRENT]} prev=${words[CURRENT-1]} command="" i\n'
  printf '  for ((i = 2; i < CURRENT; i++)); do\n'
  printf '    case ${words[i]} in\n'
  printf '      %s) command=${words[i]}; break ;;\n' "$(IFS='|'; echo "${commands[*]}")"
  printf '    esac\n  done\n'
  printf '  local -a opts vals commands\n'
  printf '  local positional=0\n'
  printf '  opts=(%s)\n  vals=(%s)\n' "${global_words% }" "${global_valued% }"
  printf '  commands=(\n'
  for i in "${!commands[@]}"; do
    text=${command_texts[$i]//\'/\'\\\'\'}
    printf "    '%s:%s'\n" "${commands[$i]}" "${text//:/\\:}"
  done
  printf '  )\n'
  printf '  case $command:$prev in\n'
  for i in "${!commands[@]}"; do
    parse_help < <("$program" "${commands[$i]}" --help)
    completion_words
    for c in "${choices[@]}"; do
      printf '    %s:%s) compadd -- %s; return 0 ;;\n' "${commands[$i]}" "${c%%=*}" "${c#*=}"
    done
  done
  for c in "${global_choices[@]}"; do
    printf '    *:%s) compadd -- %s; return 0 ;;\n' "${c%%=*}" "${c#*=}"
  done
  printf '  esac\n'
  printf '  case $command in\n'
  for i in "${!commands[@]}"; do
    printf '    %s) opts+=(%s); vals+=(%s); positional=%s ;;\n' "${commands[$i]}" \
      "${command_words[$i]% }" "${command_valued[$i]% }" "${command_positional[$i]}"
  done
  printf '  esac\n'
  printf '  # The value of an option: a file name, or any text.\n'
  printf '  if (( ${vals[(Ie)$prev]} )); then\n'
  printf '    _files\n'
  printf '  elif [[ $cur != -* && -z $command ]]; then\n'
  printf "    _describe 'command' commands\n"
  printf '  elif [[ $cur != -* && $positional = 1 ]]; then\n'
  printf '    _files\n'
  printf '  else\n'
  printf '    compadd -- $opts\n'
  printf '  fi\n'
  printf '}\n'
  printf '_advfilter "$@"\n'
} >"$zsh_out.tmp"
mv "$zsh_out.tmp" "$zsh_out"

# fish: one `complete` line per command, per option (with its description and its values).
fish_quote() { local s=${1//\\/\\\\}; printf "'%s'" "${s//\'/\\\'}"; }
# The complete lines of the last parsed help's options; $1 the condition ("" for global ones).
fish_entries() {
  local i name flags values
  for i in "${!entry_names[@]}"; do
    [ "${entry_positional[$i]}" = 1 ] && continue
    [ "${entry_names[$i]}" = "-h,--help" ] && continue
    flags=""
    for name in ${entry_names[$i]//,/ }; do
      if [[ $name == --* ]]; then flags+=" -l ${name#--}"; else flags+=" -s ${name#-}"; fi
    done
    values=""
    if [ -n "${entry_values[$i]}" ]; then
      values=" -r"
      if [[ ${entry_values[$i]} =~ \{([^}]*)\} ]]; then
        values=" -x -a $(fish_quote "${BASH_REMATCH[1]//,/ }")"
      fi
    fi
    printf 'complete -c advfilter%s%s%s -d %s\n' "${1:+ -n $(fish_quote "$1")}" "$flags" \
      "$values" "$(fish_quote "${entry_texts[$i]}")"
  done
}
{
  printf '# fish completion for advfilter %s, generated from its --help\n' "$version"
  printf 'complete -c advfilter -f\n'
  parse_help < <("$program" --help)
  fish_entries ""
  for i in "${!commands[@]}"; do
    printf 'complete -c advfilter -n %s -a %s -d %s\n' "$(fish_quote __fish_use_subcommand)" \
      "${commands[$i]}" "$(fish_quote "${command_texts[$i]}")"
  done
  for i in "${!commands[@]}"; do
    parse_help < <("$program" "${commands[$i]}" --help)
    fish_entries "__fish_seen_subcommand_from ${commands[$i]}"
    if [ "${command_positional[$i]}" = 1 ]; then
      printf 'complete -c advfilter -n %s -F\n' \
        "$(fish_quote "__fish_seen_subcommand_from ${commands[$i]}")"
    fi
  done
} >"$fish_out.tmp"
mv "$fish_out.tmp" "$fish_out"
