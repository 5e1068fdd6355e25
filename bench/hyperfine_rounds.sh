# Sourced by the scripts that time whole commands with hyperfine in rounds.
#
# hyperfine runs all of one command's repetitions before the next command's, so
# a drift of the machine between them would move the ratios. These scripts
# spread the repetitions over rounds instead, each round starting with another
# command. A machine whose speed moves between states that last seconds (a
# shared one) moves the times of a whole round together, which a ratio taken
# within the round cancels and a ratio of medians across rounds does not.

# run_in_rounds PREFIX ROUNDS PER_ROUND PREPARE NAME COMMAND [NAME COMMAND...]:
# ROUNDS hyperfine runs of PER_ROUND repetitions of every command (after one
# warm-up each), PREPARE before each repetition, the commands' order rotated
# from round to round; round r's results go to PREFIX-r.json.
run_in_rounds() {
  local prefix=$1 rounds=$2 per_round=$3 prepare=$4
  shift 4
  local -a commands=("$@") order
  local count=$(( ${#commands[@]} / 2 )) round k i
  for ((round = 0; round < rounds; ++round)); do
    order=()
    for ((k = 0; k < count; ++k)); do
      i=$(( (k + round) % count ))
      order+=(-n "${commands[2 * i]}" "${commands[2 * i + 1]}")
    done
    hyperfine --warmup 1 --runs "$per_round" -N --export-json "$prefix-$round.json" \
      --prepare "$prepare" "${order[@]}"
  done
}
