outside
%!blok_Email!%
mail %!Width!%
%!blok_Inner!%
inner
%!kolb_Nope!%
%!kolb_Email!%
%!inc_t.tpl%!
%!inc_~\missing.tpl%!
a!%b %!x!% %!Title!% c
