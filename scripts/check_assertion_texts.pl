#!/usr/bin/env perl
# Each fatal assertion with a reason of the caller's (vassert) reports a text
# that a reader can match to the check: either the condition itself, as
# written (spacing aside), or one of the texts the system gives its checks,
# listed one per line in assertion_texts.txt beside this script. A reason
# formatted at run time is judged by its format. Prints every other one
# and exits 1; otherwise prints how many it read.
use strict;
use warnings;
use File::Find;
use FindBin;

my %fixed_texts;
open(my $list, '<', "$FindBin::Bin/assertion_texts.txt") or die "assertion_texts.txt: $!\n";
while (my $line = <$list>) {
  chomp $line;
  $fixed_texts{$line} = 1 if length $line;
}
close $list;

sub without_spaces { my ($text) = @_; $text =~ s/\s+//g; return $text; }

# The text of the string literals at the start of an argument, joined as the
# compiler joins adjacent ones, or undef when it does not start with one.
sub literal_text {
  my ($argument) = @_;
  return undef unless $argument =~ /^\s*"/;
  my $text = '';
  while ($argument =~ /\G\s*"((?:[^"\\]|\\.)*)"/gc) { $text .= $1; }
  $text =~ s/\\(["\\'])/$1/g;
  return $text;
}

# Splits the argument list that starts at $start (just after the opening
# parenthesis) at its top-level commas; returns the arguments and the offset
# after the closing parenthesis.
sub split_arguments {
  my ($source, $start) = @_;
  my ($depth, $from, @arguments) = (1, $start);
  my $at = $start;
  while ($at < length $source) {
    my $c = substr($source, $at, 1);
    if ($c eq '"' || $c eq "'") {
      $at++;
      while (substr($source, $at, 1) ne $c) { $at += substr($source, $at, 1) eq '\\' ? 2 : 1; }
    } elsif ($c =~ /[([{]/) {
      $depth++;
    } elsif ($c =~ /[)\]}]/) {
      if (--$depth == 0) { push @arguments, substr($source, $from, $at - $from); return (\@arguments, $at + 1); }
    } elsif ($c eq ',' && $depth == 1) {
      push @arguments, substr($source, $from, $at - $from);
      $from = $at + 1;
    }
    $at++;
  }
  return (\@arguments, $at);
}

# The text a reason argument gives: a literal, the format of a call that
# formats the reason (its first literal), or the format last written into a
# named buffer with bounded_sprintf.
sub reason_text {
  my ($reason, $source_before) = @_;
  my $text = literal_text($reason);
  return $text if defined $text;
  if ($reason =~ /^\s*\w+\s*\([^"]*(".*)$/s) { return literal_text($1); }
  if ($reason =~ /^\s*(\w+)\s*$/) {
    my $buffer = $1;
    my @formats = $source_before =~ /bounded_sprintf\s*\(\s*\Q$buffer\E\s*,\s*("(?:[^"\\]|\\.)*"(?:\s*"(?:[^"\\]|\\.)*")*)/g;
    return literal_text($formats[-1]) if @formats;
  }
  return undef;
}

my ($checked, @faults) = (0);
find({no_chdir => 1, wanted => sub {
  return unless /\.(cpp|h)$/;
  my $file = $File::Find::name;
  open(my $in, '<', $file) or die "$file: $!\n";
  my $source = do { local $/; <$in> };
  close $in;
  while ($source =~ /(#\s*define\s+)?\bvassert\s*\(/g) {
    next if defined $1;
    my $call = $-[0];
    my ($arguments, $end) = split_arguments($source, $+[0]);
    pos($source) = $end;
    my $line = 1 + (substr($source, 0, $call) =~ tr/\n//);
    $checked++;
    if (@$arguments != 2) { push @faults, "$file:$line: a vassert takes a condition and a reason"; next; }
    my ($condition, $reason) = @$arguments;
    my $text = reason_text($reason, substr($source, 0, $call));
    if (!defined $text) {
      push @faults, "$file:$line: the reason is not a text or a format written here";
    } elsif (without_spaces($text) ne without_spaces($condition) && !$fixed_texts{$text}) {
      (my $shown = $condition) =~ s/\s+/ /g;
      push @faults, "$file:$line: \"$text\" is neither the condition ($shown) nor a text of the system";
    }
  }
}}, @ARGV ? @ARGV : 'src');

print "$_\n" for @faults;
if (@faults) { print scalar(@faults), " of $checked assertion texts name something else than their check\n"; exit 1; }
print "$checked assertion texts name their checks\n";
